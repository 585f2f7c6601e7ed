"""Makes a test CA, a certificate for localhost signed by it, and the faulty certificates a client
must refuse (another host's, an expired one, a self-signed one, an unrelated CA's, one whose
intermediate CA is not sent, one signed with SHA-1), and the studio's file list keys whose public
halves keyed launchers are built with (list-keys.pem): an Ed25519 key file (list-key.pem) and an
ECDSA P-256 key that tests put into a software token (token-list-key.pem); and the root keys whose
public halves rooted launchers are built with (root-keys.pem: root-key.pem, Ed25519, and
spare-root-key.pem, ECDSA P-256) with a second Ed25519 list key that only their statements name
(second-list-key.pem), with the openssl command line. Usage: certs.py FOLDER"""
import os
import pathlib
import subprocess
import sys


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


CA_EXTENSIONS = ["-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"]


def make_ca(folder, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
            f"/CN=qz test {name}", "-keyout", f"{name}.key", "-out", f"{name}.pem", *CA_EXTENSIONS,
            cwd=folder)


def make_leaf(folder, ca, name, host, days=30, extensions=None, digest="sha256"):
    """A certificate signed by CA with DIGEST; days=-1 gives one that expired yesterday."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={host}",
            "-keyout", f"{name}.key", "-out", f"{name}.csr", cwd=folder)
    (folder / f"{name}.ext").write_text(extensions or
        f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", f"-{digest}", "-days", str(days), "-extfile", f"{name}.ext", "-out", f"{name}.pem",
            cwd=folder)


def make_self_signed(folder, name, host):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", f"/CN={host}",
            "-keyout", f"{name}.key", "-out", f"{name}.pem", "-addext", f"subjectAltName=DNS:{host}",
            cwd=folder)


def make_chain(folder):
    """intermediate.pem: the leaf and the intermediate CA that signed it, as a server sends them;
    no-intermediate.pem: the same leaf alone, which a client can't link to the CA."""
    make_leaf(folder, "ca", "mid-ca", "qz test mid-ca",
              extensions="basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n")
    make_leaf(folder, "mid-ca", "no-intermediate", "localhost")
    (folder / "intermediate.key").write_bytes((folder / "no-intermediate.key").read_bytes())
    (folder / "intermediate.pem").write_text((folder / "no-intermediate.pem").read_text() +
                                             (folder / "mid-ca.pem").read_text())


def make_list_key(folder, name, *algorithm):
    """NAME.pem: a private key that only its owner can read; NAME.pub.pem: its public half."""
    openssl("genpkey", *algorithm, "-out", f"{name}.pem", cwd=folder)
    os.chmod(folder / f"{name}.pem", 0o600)
    openssl("pkey", "-in", f"{name}.pem", "-pubout", "-out", f"{name}.pub.pem", cwd=folder)


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    make_ca(folder, "ca")
    make_leaf(folder, "ca", "localhost", "localhost")
    make_leaf(folder, "ca", "otherhost", "other.invalid")
    make_ca(folder, "rogue-ca")
    make_leaf(folder, "rogue-ca", "rogue", "localhost")
    make_leaf(folder, "ca", "expired", "localhost", days=-1)
    make_leaf(folder, "ca", "sha1-signed", "localhost", digest="sha1")
    make_self_signed(folder, "self-signed", "localhost")
    make_chain(folder)
    make_list_key(folder, "list-key", "-algorithm", "ed25519")
    make_list_key(folder, "token-list-key", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:P-256")
    (folder / "list-keys.pem").write_text((folder / "list-key.pub.pem").read_text() +
                                          (folder / "token-list-key.pub.pem").read_text())
    make_list_key(folder, "second-list-key", "-algorithm", "ed25519")
    make_list_key(folder, "root-key", "-algorithm", "ed25519")
    make_list_key(folder, "spare-root-key", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:P-256")
    (folder / "root-keys.pem").write_text((folder / "root-key.pub.pem").read_text() +
                                          (folder / "spare-root-key.pub.pem").read_text())


if __name__ == "__main__":
    main()
