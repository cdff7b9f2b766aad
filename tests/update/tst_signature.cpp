// The signature check on its own: weak digests and keys anywhere from the
// signer to the CA are refused, and the file is read once, from a regular
// file that is not a link, so a FIFO cannot block and a link cannot point
// the check at other bytes than those handed on.
#include "common/testenv.h"
#include "common/updatefixture.h"
#include "update/signature.h"
#include "update/versioncheck.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using updatefixture::Run;

// Makes keys and certificates with the openssl program, signs one fixed file with them and asks
// VerifyInstallerSignature for a verdict. The strength rows vary the chain; the remaining tests
// keep a good signature and vary what lies at the path.
class TSignatureTest : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    QByteArray content_;
    // The next certificate's serial number; strength() also takes its file names from it.
    int serial_ = 1;

    QString Path(const QString &name) const { return work_.filePath(name); }

    // Logs what openssl said and returns false on failure, so the helpers can chain calls with &&
    // and stop at the first that fails.
    bool Openssl(const QStringList &args)
    {
        QString error;
        const bool ok = Run(QStringLiteral("openssl"), args, &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }

    // "ec:CURVE" or "rsa:BITS"
    bool MakeKey(const QString &spec, const QString &out)
    {
        const QStringList p = spec.split(u':');
        // ec:prime256v1 splits into the type ec and the curve prime256v1; any other type is made
        // as RSA with the second part as its bits.
        if (p.first() == QLatin1String("ec"))
            return Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + p.last(), "-out", out});
        return Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + p.last(), "-out", out});
    }

    // Leaves base.key and a self-signed base.pem, the two files Issue() expects of an issuer. The
    // digest is SHA-256 throughout, so only the key varies between CAs.
    bool MakeCa(const QString &base, const QString &keySpec)
    {
        return MakeKey(keySpec, base + ".key") &&
               Openssl({"req", "-x509", "-new", "-key", base + ".key", "-subj",
                        "/CN=test update CA " + base.section(u'/', -1), "-days", "30", "-sha256", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out",
                        base + ".pem"});
    }

    // A certificate for base.key issued by issuerBase with the given digest.
    bool Issue(const QString &base, const QString &keySpec, const QString &issuerBase, const QString &digest, bool ca)
    {
        const QString ext = base + ".ext";
        // An intermediate may sign certificates; a signer may not, and is marked for code signing.
        // With the right extensions in place, a row is refused for its strength and not for a
        // wrong use.
        const QByteArray text = ca ? "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"
                                   : "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                     "extendedKeyUsage=codeSigning\n";
        // Each step needs the file of the one before: key, extension file, request, certificate.
        // The digest under test is the one the issuer signs with, in the last step.
        return MakeKey(keySpec, base + ".key") && testenv::WriteBytes(ext, text) &&
               Openssl({"req", "-new", "-key", base + ".key", "-subj", "/CN=" + base.section(u'/', -1), "-out",
                        base + ".csr"}) &&
               Openssl({"x509", "-req", "-in", base + ".csr", "-CA", issuerBase + ".pem", "-CAkey", issuerBase + ".key",
                        "-set_serial", QString::number(serial_++), "-days", "30", "-" + digest, "-extfile", ext, "-out",
                        base + ".pem"});
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(work_.isValid());
        // 251 is prime, so the bytes run through all values from 0 to 250 before they repeat: 0,
        // 13, 26 and so on, with 9 at index 20. NULs and bytes above 127 are among them.
        for (int i = 0; i < 5000; ++i)
            content_ += char(i * 13 % 251);
        // Not a real package in spite of its name; the signature covers plain bytes, so the
        // content does not matter.
        QVERIFY(testenv::WriteBytes(Path("package.deb"), content_));
    }

    // A refused row has just one part below the bar, be it a key or a digest, and the rest strong,
    // so a wrong verdict points to that part.
    void strength_data()
    {
        QTest::addColumn<QString>("caKey");
        QTest::addColumn<QString>("intermediateKey"); // empty: the CA issues the signer itself
        QTest::addColumn<QString>("intermediateDigest");
        QTest::addColumn<QString>("signerKey");
        QTest::addColumn<QString>("signerCertDigest");
        QTest::addColumn<QString>("cmsDigest");
        QTest::addColumn<bool>("accepted");
        const QString p256 = "ec:prime256v1";
        QTest::newRow("all strong") << p256 << ""
                                    << "" << p256 << "sha256"
                                    << "sha256" << true;
        QTest::newRow("SHA-512 over the file") << p256 << ""
                                               << "" << p256 << "sha256"
                                               << "sha512" << true;
        QTest::newRow("RSA 2048 signer") << p256 << ""
                                         << ""
                                         << "rsa:2048"
                                         << "sha256"
                                         << "sha256" << true;
        // Shows that an intermediate is accepted as such, so the later rows with one are refused
        // for its key or digest.
        QTest::newRow("strong intermediate") << p256 << p256 << "sha384" << p256 << "sha256"
                                             << "sha256" << true;
        QTest::newRow("MD5 over the file") << p256 << ""
                                           << ""
                                           << "rsa:2048"
                                           << "sha256"
                                           << "md5" << false;
        QTest::newRow("SHA-1 over the file") << p256 << ""
                                             << "" << p256 << "sha256"
                                             << "sha1" << false;
        QTest::newRow("SHA-224 over the file") << p256 << ""
                                               << "" << p256 << "sha256"
                                               << "sha224" << false;
        QTest::newRow("RSA 1024 signer") << p256 << ""
                                         << ""
                                         << "rsa:1024"
                                         << "sha256"
                                         << "sha256" << false;
        QTest::newRow("EC 224 signer") << p256 << ""
                                       << ""
                                       << "ec:secp224r1"
                                       << "sha256"
                                       << "sha256" << false;
        // The signer's own key and the digest over the file are fine; only the CA's signature on
        // the certificate uses SHA-1.
        QTest::newRow("signer certified with SHA-1") << p256 << ""
                                                     << "" << p256 << "sha1"
                                                     << "sha256" << false;
        QTest::newRow("RSA 1024 intermediate") << p256 << "rsa:1024"
                                               << "sha256" << p256 << "sha256"
                                               << "sha256" << false;
        QTest::newRow("intermediate certified with SHA-1") << p256 << p256 << "sha1" << p256 << "sha256"
                                                           << "sha256" << false;
        // The CA is handed in as the trust anchor, yet its key is held to the same measure.
        QTest::newRow("RSA 1024 CA") << "rsa:1024"
                                     << ""
                                     << "" << p256 << "sha256"
                                     << "sha256" << false;
    }
    void strength()
    {
        QFETCH(QString, caKey);
        QFETCH(QString, intermediateKey);
        QFETCH(QString, intermediateDigest);
        QFETCH(QString, signerKey);
        QFETCH(QString, signerCertDigest);
        QFETCH(QString, cmsDigest);
        QFETCH(bool, accepted);
        // Issue() raises serial_ with each certificate, so a new row gets new names: the first
        // uses ca1 and signer1, and a row that starts at 4 and has an intermediate uses up 4 and
        // 5, leaving 6 for the next.
        const QString row = QString::number(serial_);
        const QString ca = Path("ca" + row);
        QVERIFY(MakeCa(ca, caKey));
        // The CA signs the signer itself unless an intermediate steps in between.
        QString issuer = ca;
        if (!intermediateKey.isEmpty()) {
            issuer = Path("int" + row);
            QVERIFY(Issue(issuer, intermediateKey, ca, intermediateDigest, true));
        }
        const QString signer = Path("signer" + row);
        QVERIFY(Issue(signer, signerKey, issuer, signerCertDigest, false));
        const QString p7s = Path("sig" + row + ".p7s");
        // The check below is given just the CA, so an intermediate has to travel inside the
        // signature.
        QVERIFY(updatefixture::Sign(Path("package.deb"), signer, p7s, cmsDigest,
                                    intermediateKey.isEmpty() ? QString() : issuer + ".pem"));

        QString why;
        const TSignatureVerdict verdict = VerifyInstallerSignature(Path("package.deb"), testenv::ReadBytes(p7s),
                                                                   testenv::ReadBytes(ca + ".pem"), &why);
        if (accepted) {
            QVERIFY2(verdict == TSignatureVerdict::Valid, qPrintable(why));
        } else {
            // The exact verdict is asked for: a refusal for another reason, such as a broken
            // chain, would not show that the strength was looked at.
            QCOMPARE(verdict, TSignatureVerdict::WeakAlgorithm);
            QVERIFY(!why.isEmpty());
        }
    }

    // The hash handed back is of the bytes the signature was checked over.
    void hashOfTheCheckedBytes()
    {
        // Uses the ready-made codesign certificate and the CA from UpdateCaPem() instead of a
        // chain made here.
        const QString p7s = Path("codesign.p7s");
        QVERIFY(updatefixture::Sign(Path("package.deb"), updatefixture::CertDir() + "/codesign", p7s));
        const int fd = ::open(QFile::encodeName(Path("package.deb")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QByteArray sha;
        QString why;
        // The overload for an open descriptor, which the caller still owns and closes afterwards.
        const TSignatureVerdict v = VerifyInstallerSignature(fd, testenv::ReadBytes(p7s), UpdateCaPem(), &why, &sha);
        ::close(fd);
        QVERIFY2(v == TSignatureVerdict::Valid, qPrintable(why));
        // The hash comes back as 32 raw bytes, not as hex text.
        QCOMPARE(sha, QCryptographicHash::hash(content_, QCryptographicHash::Sha256));
    }

    void onlyARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to the signed file") << "symlink";
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing") << "missing";
    }
    void onlyARegularFile()
    {
        QFETCH(QString, kind);
        const QString p7s = Path("codesign.p7s");
        QVERIFY(updatefixture::Sign(Path("package.deb"), updatefixture::CertDir() + "/codesign", p7s));
        // First shows that the signature is good for the file under its own name, so the refusal
        // below can only come from what lies at target.
        QCOMPARE(VerifyInstallerSignature(Path("package.deb"), testenv::ReadBytes(p7s), UpdateCaPem()),
                 TSignatureVerdict::Valid);
        const QString target = Path("target-" + kind);
        // For missing nothing is made, and target stays a path without a file.
        if (kind == QLatin1String("symlink"))
            QVERIFY(QFile::link(Path("package.deb"), target));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(target));
        QString why;
        // Even the link to the signed file is Unreadable: it must not be followed, though the
        // bytes behind it would pass.
        QCOMPARE(VerifyInstallerSignature(target, testenv::ReadBytes(p7s), UpdateCaPem(), &why),
                 TSignatureVerdict::Unreadable);
        QVERIFY(!why.isEmpty());
    }

    // A FIFO in the file's place is refused at once instead of waiting for a writer.
    void aFifoDoesNotBlock()
    {
        const QString fifo = Path("fifo.deb");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // The demo package's signature serves here; its content plays no part, as the FIFO must be
        // refused before there are bytes to check.
        const QByteArray p7s = testenv::ReadBytes(testenv::BinaryDir() + "/update-demo/kvtquelt.deb.p7s");
        // Both values are written on the other thread. done is set after verdict, so once it reads
        // true the verdict is in place.
        std::atomic<bool> done{false};
        std::atomic<int> verdict{-1};
        // Runs on a thread of its own, because an open that waits for a writer would hold up the
        // whole test program.
        std::thread check([&] {
            verdict = int(VerifyInstallerSignature(fifo, p7s, UpdateCaPem()));
            done = true;
        });
        const bool returned = QTest::qWaitFor([&] { return done.load(); }, 10000);
        if (!returned) {
            // Let the blocked open go, so the test can end and say why.
            const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // The non-blocking open fails if nobody is opening the FIFO for reading; if it
            // succeeds, closing it gives the reader end of file.
            if (w >= 0)
                ::close(w);
        }
        // Comes before the checks below, because they return from the function on failure and
        // destroying a thread that was not joined ends the program.
        check.join();
        QVERIFY2(returned, "the check waited on a FIFO");
        QCOMPARE(verdict.load(), int(TSignatureVerdict::Unreadable));
    }
};

QTEST_GUILESS_MAIN(TSignatureTest)
#include "tst_signature.moc"
