"""curl's command-line tool for Windows, linked against the Windows build's own static libcurl,
OpenSSL and zlib (the prefix of scripts/build-win-deps), for comparisons under Wine.

The tool comes from the same Debian source package as the prefix's libcurl (its version is in the
prefix's VERSIONS file). curl's build system is only asked for its configuration header; the
tool's sources are then compiled here and linked against the prefix's libraries, so that the
tool moves bytes through exactly the library the launcher links. The prefix is only read. The
result is kept per prefix in build/bench-windows-curl and reused.
"""
import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess

ROOT = pathlib.Path(__file__).resolve().parents[1]
HOST = "x86_64-w64-mingw32"
CACHE = ROOT / "build" / "bench-windows-curl"


def prefix():
    cache = pathlib.Path(os.environ.get("QZ_WIN_DEPS_CACHE", pathlib.Path.home() /
                                        ".cache" / "qz-launcher"))
    return (cache / "win-deps").resolve()


def source_version(deps):
    for line in (deps / "VERSIONS").read_text().splitlines():
        name, _, version = line.partition(" ")
        if name == "curl":
            return version
    raise SystemExit(f"no curl version in {deps / 'VERSIONS'}")


def fetch_source(version, into):
    """The Debian source of curl VERSION with Debian's patches, unpacked in into/curl."""
    if (into / "curl" / "src" / "Makefile.inc").exists():
        return into / "curl"
    shutil.rmtree(into, ignore_errors=True)
    into.mkdir(parents=True)
    subprocess.run(["apt-get", "source", "-qq", "--download-only", f"curl={version}"], cwd=into,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["dpkg-source", "-x", f"curl_{version.split(':')[-1]}.dsc", "curl"], cwd=into,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return into / "curl"


def configure(source, build, deps):
    """curl's configuration header for a static, HTTP-only build over OpenSSL and zlib."""
    sysroot = pathlib.Path("/usr") / HOST
    subprocess.run([
        "cmake", "-S", str(source), "-B", str(build), "-G", "Ninja",
        f"-DCMAKE_TOOLCHAIN_FILE={ROOT / 'cmake/mingw-w64.cmake'}", "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_SHARED_LIBS=OFF", "-DBUILD_TESTING=OFF", "-DENABLE_MANUAL=OFF", "-DHTTP_ONLY=ON",
        "-DCURL_USE_OPENSSL=ON", "-DCURL_USE_SCHANNEL=OFF", "-DCURL_ZLIB=ON",
        "-DUSE_LIBIDN2=OFF", "-DCURL_USE_LIBSSH2=OFF", "-DCURL_USE_LIBPSL=OFF",
        "-DUSE_NGHTTP2=OFF", "-DCURL_BROTLI=OFF", "-DCURL_ZSTD=OFF",
        f"-DOPENSSL_ROOT_DIR={deps}", "-DOPENSSL_USE_STATIC_LIBS=ON",
        f"-DOPENSSL_INCLUDE_DIR={deps / 'include'}",
        f"-DOPENSSL_SSL_LIBRARY={deps / 'lib/libssl.a'}",
        f"-DOPENSSL_CRYPTO_LIBRARY={deps / 'lib/libcrypto.a'}",
        f"-DLIB_EAY={deps / 'lib/libcrypto.a'}", f"-DSSL_EAY={deps / 'lib/libssl.a'}",
        f"-DZLIB_INCLUDE_DIR={sysroot / 'include'}", f"-DZLIB_LIBRARY={sysroot / 'lib/libz.a'}",
    ], check=True, stdout=subprocess.DEVNULL)
    return build / "lib"


def makefile_list(makefile, name):
    """The files of one list (NAME = a b \\ c) of an automake Makefile.inc."""
    text = makefile.read_text().replace("\\\n", " ")
    found = re.search(rf"^{name}\s*=(.*)$", text, re.MULTILINE)
    return found.group(1).split()


def tool_sources(source, build):
    src = source / "src"
    files = [src / name for name in makefile_list(src / "Makefile.inc", "CURL_CFILES")]
    files += [(src / name).resolve() for name in makefile_list(src / "Makefile.inc",
                                                                "CURLX_CFILES")]
    # As curl's build makes it without the manual: the help text without the manual's pages.
    hugehelp = build / "tool_hugehelp.c"
    hugehelp.write_text('#include "tool_hugehelp.h"\n')
    return [hugehelp if f.name == "tool_hugehelp.c" else f for f in files]


def compile_and_link(source, config, deps, out):
    objects = out.parent / "obj"
    objects.mkdir(parents=True, exist_ok=True)
    flags = ["-O2", "-DHAVE_CONFIG_H", "-DCURL_STATICLIB", f"-I{source / 'include'}",
             f"-I{source / 'lib'}", f"-I{source / 'src'}",
             f"-I{config}", f"-I{deps / 'include'}"]

    def compile_one(c_file):
        obj = objects / (c_file.stem + ".o")
        done = subprocess.run([f"{HOST}-gcc-posix", *flags, "-c", str(c_file), "-o", str(obj)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(f"compiling {c_file} failed:\n{done.stderr}")
        return obj

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        built = list(pool.map(compile_one, tool_sources(source, out.parent)))
    subprocess.run([f"{HOST}-gcc-posix", "-static", "-o", str(out), *map(str, built),
                    str(deps / "lib/libcurl.a"), str(deps / "lib/libssl.a"),
                    str(deps / "lib/libcrypto.a"), "-lz", "-lws2_32", "-lcrypt32", "-lbcrypt",
                    "-ladvapi32", "-luser32", "-lgdi32"], check=True)
    shutil.rmtree(objects)


def windows_curl():
    """curl.exe for the current Windows dependency prefix, built once."""
    deps = prefix()
    out = CACHE / deps.name / "curl.exe"
    if out.exists():
        return out
    version = source_version(deps)
    source = fetch_source(version, CACHE / "source" / version)
    work = CACHE / deps.name
    config = configure(source, work / "cmake", deps)
    compile_and_link(source, config, deps, out)
    return out
