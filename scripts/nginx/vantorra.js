// What the serving tier's nginx configuration cannot say by itself (Debian's
// libnginx-mod-http-js, njs 0.7). scripts/qz-nginx-config installs this file beside the site.
import crypto from 'crypto';

// The account check's cache key: an HMAC-SHA-256 of the Authorization header under the site's
// secret ($qz_check_secret, in a file only root reads). nginx writes every cache key into its
// entry's file, so a key that anyone could compute from a password would let whoever reads the
// cache test guesses against it.
function checkKey(r) {
    return crypto.createHmac('sha256', r.variables.qz_check_secret)
        .update(r.headersIn.Authorization || '').digest('hex');
}

// The requested path, as hexadecimal text: it travels to the lookup below in a header, where a
// decoded path's bytes (a line break among them) could not go.
function pathHex(r) {
    return r.rawVariables.qz_path.toString('hex');
}

const LISTS = ['manifest.json', 'hd-manifest.json'];

// The lists that may name a path: an HD file is in the HD pack's list, or, when a game has no
// HD pack, in the game's list.
function listsFor(path) {
    return path.slice(0, 3).toString() === 'hd/' ? ['hd-manifest.json', 'manifest.json']
                                                  : ['manifest.json'];
}

// The SHA-256 that release X-Qz-Release's lists give the path in X-Qz-Path (hex of "/files/..."),
// as 204 with X-Release and X-Digest; 204 without X-Digest for a path that no list names (and
// for the lists themselves, which are kept by release). An edge keeps a file's slices under its
// digest, so a file that a new release did not change is not fetched again.
async function fileDigest(r) {
    const release = r.headersIn['X-Qz-Release'] || '';
    const hex = r.headersIn['X-Qz-Path'] || '';
    if (!/^[0-9]+$/.test(release) || !/^([0-9a-f]{2})+$/.test(hex)) {
        r.return(400);
        return;
    }
    r.headersOut['X-Release'] = release;
    const uri = Buffer.from(hex, 'hex');
    const prefix = Buffer.from('/files/');
    const path = uri.slice(prefix.length);
    // A listed path never holds a quotation mark or a backslash (the lists would escape them).
    if (!uri.slice(0, prefix.length).equals(prefix) || LISTS.includes(path.toString()) ||
        path.indexOf('"') >= 0 || path.indexOf('\\') >= 0) {
        r.return(204);
        return;
    }
    // The lists are written compact, each entry as {"path":...,"size":...,"sha256":...}.
    const entry = '{"path":"' + path.toString() + '","size":';
    const names = listsFor(path);
    for (let i = 0; i < names.length; i++) {
        const reply = await r.subrequest('/qz-list/' + release + '/' + names[i]);
        if (reply.status === 404) continue;
        if (reply.status !== 200) {
            r.return(502);
            return;
        }
        const list = reply.responseText;
        const at = list.indexOf(entry);
        if (at < 0) continue;
        const field = '"sha256":"';
        const from = list.indexOf(field, at) + field.length;
        const digest = list.slice(from, from + 64);
        if (!/^[0-9a-f]{64}$/.test(digest)) {
            r.return(502);
            return;
        }
        r.headersOut['X-Digest'] = digest;
        break;
    }
    r.return(204);
}

export default {checkKey, pathHex, fileDigest};
