"""A PKCS#11 token in software (SoftHSM) for signing tests: a signing key pair generated inside
the token, so that its private key never exists as a file, and a code-signing certificate for it
issued by a test CA, kept both as a PEM file and in the token.

    token = SoftwareToken(folder, "sign-root")   # the CA's files: folder/sign-root.pem and .key
    token.environment                            # SOFTHSM2_CONF, for every program that opens it
    token.module, token.key_uri, token.cert_uri, token.cert, token.pin_file
"""
import os
import pathlib
import subprocess

MODULE = pathlib.Path("/usr/lib/softhsm/libsofthsm2.so")
LABEL = "qz-test-token"
PIN = "2718281828"


class SoftwareToken:
    def __init__(self, folder: pathlib.Path, ca: str):
        self.folder = folder
        self.module = MODULE
        (folder / "tokens").mkdir()
        config = folder / "softhsm2.conf"
        config.write_text(f"directories.tokendir = {folder / 'tokens'}\nobjectstore.backend = file\n"
                          "log.level = ERROR\n")
        self.environment = {"SOFTHSM2_CONF": str(config)}
        self.pin_file = folder / "token.pin"
        self.pin_file.write_text(PIN + "\n")
        self.pin_file.chmod(0o600)
        self.key_uri = f"pkcs11:token={LABEL};id=%51;type=private"
        self.cert_uri = f"pkcs11:token={LABEL};id=%51;type=cert"
        self.cert = folder / "token-signer.pem"
        self._run("softhsm2-util", "--init-token", "--free", "--label", LABEL, "--so-pin", "31415926",
                  "--pin", PIN)
        self._tool("--keypairgen", "--key-type", "rsa:3072", "--id", "51", "--label", "signer")
        self._certify(ca)

    def _run(self, *command):
        subprocess.run(command, check=True, capture_output=True, env={**os.environ, **self.environment})

    def _tool(self, *args):
        self._run("pkcs11-tool", "--module", str(self.module), "--token-label", LABEL, "--login",
                  "--pin", PIN, *args)  # a test PIN: on the command line only here

    def _certify(self, ca: str):
        """The CA signs a certificate for the token's public key (the request is made with a
        throw-away key; the certificate carries the token's key instead)."""
        public_der, public_pem = self.folder / "token-public.der", self.folder / "token-public.pem"
        self._tool("--read-object", "--type", "pubkey", "--id", "51", "--output-file", str(public_der))
        self._run("openssl", "pkey", "-pubin", "-inform", "DER", "-in", str(public_der), "-out", str(public_pem))
        request = self.folder / "token-signer.csr"
        self._run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=qz test token signer",
                  "-keyout", str(self.folder / "throw-away.key"), "-out", str(request))
        extensions = self.folder / "token-signer.ext"
        extensions.write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                              "extendedKeyUsage=codeSigning\n")
        self._run("openssl", "x509", "-req", "-in", str(request), "-CA", str(self.folder / f"{ca}.pem"),
                  "-CAkey", str(self.folder / f"{ca}.key"), "-CAcreateserial", "-days", "30",
                  "-extfile", str(extensions), "-force_pubkey", str(public_pem), "-out", str(self.cert))
        der = self.folder / "token-signer.der"
        self._run("openssl", "x509", "-in", str(self.cert), "-outform", "DER", "-out", str(der))
        self._tool("--write-object", str(der), "--type", "cert", "--id", "51", "--label", "signer")
