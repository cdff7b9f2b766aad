#!/usr/bin/env python3
"""Signing certificates, signatures and a demo package for the update path.

Made with the openssl command, for the demo and test editions only: their
update CA is made in the build folder when the project is configured
(cmake/EditionUpdate.cmake). A real edition signs with its own CA elsewhere.

    update_signing.py leaf --ca-cert CA.pem --ca-key CA.key --out-dir DIR --name NAME
                           [--eku codeSigning|serverAuth|none] [--expired]
        DIR/NAME.pem and DIR/NAME.key: a signer certificate issued by the CA.
    update_signing.py sign --cert C.pem --key C.key --in FILE --out FILE.p7s
        A detached CMS signature (DER) over FILE's bytes.
    update_signing.py demo --ca-dir DIR --out-dir OUT [--version 1.1.2.0]
        OUT/kvtquelt.deb (a small harmless Debian package) and its signature
        OUT/kvtquelt.deb.p7s by a code-signing certificate of the CA in DIR.
    update_signing.py testcerts --ca-dir DIR --out-dir OUT
        Signers for the tests: codesign, servereku, noeku, expired.

Python 3 standard library and the openssl command only.
"""
import argparse
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time


def openssl(args, cwd=None):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def leaf(ca_cert, ca_key, out_dir, name, eku="codeSigning", expired=False):
    os.makedirs(out_dir, exist_ok=True)
    key = os.path.join(out_dir, name + ".key")
    pem = os.path.join(out_dir, name + ".pem")
    openssl(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", key])
    with tempfile.TemporaryDirectory() as work:
        csr = os.path.join(work, "req.csr")
        openssl(["req", "-new", "-key", key, "-subj", "/CN=kvtquelt update signer " + name, "-out", csr])
        ext = os.path.join(work, "ext.cnf")
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "subjectKeyIdentifier=hash\n"
                    "authorityKeyIdentifier=keyid\n")
            if eku != "none":
                f.write("extendedKeyUsage=%s\n" % eku)
        if not expired:
            openssl(["x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-set_serial",
                     str(int(time.time() * 1000)), "-days", "825", "-sha256", "-extfile", ext, "-out", pem])
            return pem, key
        # "x509 -req" cannot date a certificate in the past; "ca" can.
        with open(os.path.join(work, "index.txt"), "w"):
            pass
        with open(os.path.join(work, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca=demo\n[demo]\ndir=%s\ndatabase=$dir/index.txt\n"
                    "new_certs_dir=$dir\nserial=$dir/serial\ndefault_md=sha256\npolicy=any\n"
                    "unique_subject=no\n[any]\ncommonName=supplied\n" % work)
        with open(os.path.join(work, "serial"), "w") as f:
            f.write("%016X\n" % int(time.time() * 1000))
        openssl(["ca", "-batch", "-config", os.path.join(work, "ca.cnf"), "-cert", ca_cert, "-keyfile", ca_key,
                 "-in", csr, "-out", pem, "-notext", "-startdate", "20200101000000Z",
                 "-enddate", "20210101000000Z", "-extfile", ext])
    return pem, key


def sign(cert, key, src, out):
    openssl(["cms", "-sign", "-binary", "-in", src, "-signer", cert, "-inkey", key, "-outform", "DER",
             "-out", out, "-md", "sha256"])


def ar_member(name, data):
    header = "%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name, 0, 0, 0, "100644", len(data))
    return header.encode("ascii") + data + (b"\n" if len(data) % 2 else b"")


def targz(files):
    """files: list of (path, bytes, mode); folders are made for each path."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        made = set()
        for path, data, mode in files:
            parts = path.strip("./").split("/")[:-1]
            for i in range(1, len(parts) + 1):
                d = "./" + "/".join(parts[:i]) + "/"
                if d not in made:
                    made.add(d)
                    info = tarfile.TarInfo(d)
                    info.type = tarfile.DIRTYPE
                    info.mode = 0o755
                    tar.addfile(info)
            info = tarfile.TarInfo(path)
            info.size = len(data)
            info.mode = mode
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def demo_package(version):
    readme = ("kvtquelt demo update %s\n\nThis package stands in for a provider's update in the demo edition.\n"
              "It installs this file only.\n" % version).encode()
    control = ("Package: kvtquelt-demo-update\nVersion: %s\nArchitecture: all\n"
               "Maintainer: kvtquelt demo <dev@demo.invalid>\nSection: misc\nPriority: optional\n"
               "Description: demo update of the kvtquelt tray client (does nothing)\n"
               " Published by the fake provider of the demo edition; it installs one text file.\n" % version).encode()
    return (b"!<arch>\n" + ar_member("debian-binary", b"2.0\n")
            + ar_member("control.tar.gz", targz([("./control", control, 0o644)]))
            + ar_member("data.tar.gz", targz([("./usr/share/doc/kvtquelt-demo-update/README", readme, 0o644)])))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("leaf")
    p.add_argument("--ca-cert", required=True)
    p.add_argument("--ca-key", required=True)
    p.add_argument("--out-dir", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--eku", default="codeSigning", choices=["codeSigning", "serverAuth", "none"])
    p.add_argument("--expired", action="store_true")
    p = sub.add_parser("sign")
    for a in ("--cert", "--key", "--in", "--out"):
        p.add_argument(a, required=True)
    p = sub.add_parser("demo")
    p.add_argument("--ca-dir", required=True)
    p.add_argument("--out-dir", required=True)
    p.add_argument("--version", default="1.1.2.0")
    p = sub.add_parser("testcerts")
    p.add_argument("--ca-dir", required=True)
    p.add_argument("--out-dir", required=True)
    args = ap.parse_args()

    if shutil.which("openssl") is None:
        sys.exit("the openssl command is needed")
    if args.command == "leaf":
        leaf(args.ca_cert, args.ca_key, args.out_dir, args.name, args.eku, args.expired)
    elif args.command == "sign":
        sign(args.cert, args.key, getattr(args, "in"), args.out)
    elif args.command == "demo":
        ca_cert, ca_key = os.path.join(args.ca_dir, "ca.pem"), os.path.join(args.ca_dir, "ca.key")
        os.makedirs(args.out_dir, exist_ok=True)
        pem, key = leaf(ca_cert, ca_key, args.out_dir, "signer")
        package = os.path.join(args.out_dir, "kvtquelt.deb")
        with open(package, "wb") as f:
            f.write(demo_package(args.version))
        sign(pem, key, package, package + ".p7s")
    elif args.command == "testcerts":
        ca_cert, ca_key = os.path.join(args.ca_dir, "ca.pem"), os.path.join(args.ca_dir, "ca.key")
        leaf(ca_cert, ca_key, args.out_dir, "codesign")
        leaf(ca_cert, ca_key, args.out_dir, "servereku", eku="serverAuth")
        leaf(ca_cert, ca_key, args.out_dir, "noeku", eku="none")
        leaf(ca_cert, ca_key, args.out_dir, "expired", expired=True)


if __name__ == "__main__":
    main()
