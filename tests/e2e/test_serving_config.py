"""scripts/qz-nginx-config's configurations as operators get them, under Debian's own nginx.conf:
nginx takes each role's, only the lists go out compressed whatever nginx.conf says, the kept
account checks lead to no password, and every hop that carries a password or decides what
players get checks the other side's certificate."""
import base64
import hashlib
import hmac
import re
import stat
import subprocess

import pytest

from area_server import DEBIAN_CONF, GENERATOR, NGINX, AreaServer, EdgeServer, free_port
from game_server import certs_folder
from test_edges import PORT, fetch, request, tiers  # noqa: F401
from test_publish import ACCOUNT, PASSWORD, area  # noqa: F401
from test_update import content


@pytest.mark.parametrize("role", ["single", "origin", "edge"])
def test_each_role_is_taken_by_nginx_under_debians_nginx_conf(tmp_path, role):
    assert "\tgzip on;" in DEBIAN_CONF.read_text()  # what the compression tests below face
    options = {"single": {}, "origin": {"edge_ports": [free_port()]}}
    if role == "edge":
        server = EdgeServer(free_port(), free_port(), free_port(), certs_folder(), tmp_path)
    else:
        server = AreaServer(free_port(), free_port(), certs_folder(), tmp_path / "area", tmp_path,
                            **options[role])
    tested = subprocess.run([NGINX, "-t", "-c", str(server.config)], capture_output=True,
                            text=True)
    assert tested.returncode == 0, tested.stderr
    written = [tmp_path / "etc/sites-available/vantorra", *(tmp_path / "etc/vantorra").iterdir()]
    for path in written:
        for included in re.findall(r"^\s*include (\S+);", path.read_text(), re.M):
            assert included.startswith("/"), (path, included)
    assert (tmp_path / "etc/sites-enabled/vantorra").resolve() == written[0]
    assert stat.S_IMODE((tmp_path / "etc/vantorra/check-secret.conf").stat().st_mode) == 0o600
    assert all((tmp_path / "cache" / name).is_dir() for name in ("checks", "files", "meta"))


def test_the_generator_keeps_the_check_secret_and_refuses_what_cannot_work(tmp_path):
    common = [str(GENERATOR), "--server-name", "localhost", "--cert", "c.pem", "--key", "k.pem",
              "--game-server", "127.0.0.1:1", "--game-server-ca", "ca.pem",
              "--etc", str(tmp_path / "etc"), "--cache", str(tmp_path / "cache"),
              "--logs", str(tmp_path / "logs")]
    single = [*common, "--single", "--area", str(tmp_path / "area")]
    subprocess.run(single, check=True, capture_output=True)
    secret = (tmp_path / "etc/vantorra/check-secret.conf").read_text()
    subprocess.run(single, check=True, capture_output=True)
    assert (tmp_path / "etc/vantorra/check-secret.conf").read_text() == secret
    for wrong, said in [([*common, "--edge"], "--edge needs --origin-server, --origin-ca"),
                        ([*single, "--bound", "120"], "--bound takes 1 to 55 seconds"),
                        ([*common, "--origin", "--area", "a"], "--origin needs --edges-listen")]:
        refused = subprocess.run(wrong, capture_output=True, text=True)
        assert refused.returncode == 2 and said in refused.stderr, refused.stderr


PAGE = b"<html><body>" + b"Vantorra " * 60_000 + b"</body></html>"


@pytest.mark.parametrize("through", ["single", "edge"])
def test_only_the_lists_are_compressed_and_a_range_of_a_text_file_is_its_bytes(area, tiers,
                                                                            through):
    area.put({"docs/readme.html": PAGE, "a.bin": content(80, 1000)})
    area.publish("1")
    if through == "single":
        area.serve()
    else:
        tiers()
    gzip = {"Accept-Encoding": "gzip"}
    status, headers, body = request(PORT, "/files/docs/readme.html", ranged="bytes=1000-1999",
                                    headers=gzip)
    assert (status, body) == (206, PAGE[1000:2000]) and "content-encoding" not in headers
    status, headers, body = request(PORT, "/files/docs/readme.html", headers=gzip)
    assert (status, body) == (200, PAGE) and "content-encoding" not in headers
    assert fetch(PORT, "/files/docs/readme.html") == (200, PAGE)
    status, headers, _ = request(PORT, "/files/manifest.json", headers=gzip)
    assert status == 200 and headers["content-encoding"] == "gzip"
    status, headers, listed = request(PORT, "/files/manifest.json")
    assert status == 200 and "content-encoding" not in headers and listed.startswith(b'{"')


def unkeyed_digests(account, password):
    """What a key made without a secret could be: digests of the header and its parts."""
    token = base64.b64encode(f"{account}:{password}".encode()).decode()
    texts = [f"Basic {token}", token, f"{account}:{password}", password]
    return {getattr(hashlib, name)(text.encode()).hexdigest()
            for name in ("md5", "sha1", "sha256", "sha512") for text in texts}


def check_keys(folder):
    """The key line of every kept account check under folder."""
    return {line.split(b"KEY: ", 1)[1].strip().decode() for path in folder.rglob("checks/*/*/*")
            for line in path.read_bytes().split(b"\n")[:3] if line.startswith(b"KEY: ")}


@pytest.mark.parametrize("through", ["single", "edge"])
def test_a_kept_check_is_keyed_by_a_secret_that_only_root_reads(area, tiers, through):
    """Entries planted with known passwords (a wrong one is kept too) tell nothing about anyone
    else's: every key is an HMAC-SHA-256 under the site's secret, and nothing unkeyed."""
    area.put({"a.bin": content(81, 100)})
    area.publish("1")
    if through == "single":
        area.serve()
        run = area.nginx.run
    else:
        run = tiers().edges[0].run
    tried = [(ACCOUNT, PASSWORD), (ACCOUNT, "planted1"), ("nobody9", "planted2")]
    assert [fetch(PORT, "/files/a.bin", account=a, password=p)[0] for a, p in tried] == [
        200, 401, 401]
    secret = re.search(r'default "([0-9a-f]{64})"',
                       (run / "etc/vantorra/check-secret.conf").read_text()).group(1)
    keyed = {hmac.new(secret.encode(), ("Basic " + base64.b64encode(f"{a}:{p}".encode())
                                        .decode()).encode(), hashlib.sha256).hexdigest()
             for a, p in tried}
    keys = check_keys(run / "cache")
    assert keys == keyed
    for account, password in tried:
        assert not keys & unkeyed_digests(account, password)
        assert not any(account in key or password in key for key in keys)


def test_every_hop_checks_the_certificate_of_the_other_side(area, tiers):
    """A game server or an origin whose certificate the configuration's CA did not sign, or that
    is made out to another name, gets no password and decides nothing."""
    area.put({"a.bin": content(82, 100)})
    area.publish("1")
    rogue = certs_folder() / "rogue-ca.pem"
    area.serve(options=["--game-server-ca", rogue])
    assert fetch(PORT, "/files/a.bin")[0] == 500
    assert area.backend.requests_to("/api/files-auth") == []
    area.nginx.stop()
    area.serve(options=["--game-server-name", "otherhost"])
    assert fetch(PORT, "/files/a.bin")[0] == 500
    area.nginx.stop()
    for wrong in (["--origin-ca", rogue], ["--origin-name", "otherhost"],
                  ["--game-server-ca", rogue]):
        tier = tiers(edge_options=wrong)
        assert fetch(PORT, "/files/a.bin")[0] == 500, wrong
        tier.stop()
