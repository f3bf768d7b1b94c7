#pragma once
// Helpers of the update tests: an Ed25519 key pair that signs packages as
// the maker would, and small file writes.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

class UpdateSigner {
public:
    UpdateSigner() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~UpdateSigner() { EVP_PKEY_free(m_key); }
    UpdateSigner(const UpdateSigner &) = delete;
    UpdateSigner &operator=(const UpdateSigner &) = delete;

    QByteArray publicPem() const
    {
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char *data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, int(n));
        BIO_free(bio);
        return pem;
    }

    QByteArray sign(const QByteArray &data) const
    {
        QByteArray sig(64, '\0');
        size_t len = size_t(sig.size());
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return sig.left(qsizetype(len));
    }

private:
    EVP_PKEY *m_key;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The desktop's package installer replaced for one scope: fake xdg-mime,
// xdg-open and pkexec first on PATH, each writing its name and arguments,
// one a line, to a log.  Nothing real is ever started.
class FakeInstaller {
public:
    FakeInstaller() : m_path(qgetenv("PATH"))
    {
        qputenv("PATH", m_bin.path().toLocal8Bit() + ":" + m_path);
        command("pkexec");
        command("xdg-open");
        setRegistered(false);
    }
    ~FakeInstaller() { qputenv("PATH", m_path); }
    FakeInstaller(const FakeInstaller &) = delete;
    FakeInstaller &operator=(const FakeInstaller &) = delete;

    // Whether xdg-mime names a program for Debian packages.
    void setRegistered(bool registered)
    {
        script("xdg-mime", registered ? "#!/bin/sh\necho installer.desktop\n" : "#!/bin/sh\nexit 0\n");
    }
    // No installer at all: PATH holds only the fakes, and pkexec is gone.
    void removeAll()
    {
        QFile::remove(m_bin.filePath(QStringLiteral("pkexec")));
        QFile::remove(m_bin.filePath(QStringLiteral("xdg-mime")));
        qputenv("PATH", m_bin.path().toLocal8Bit());
    }
    QStringList calls() const
    {
        QFile f(log());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void clearCalls() const { QFile::remove(log()); }

private:
    QString log() const { return m_bin.filePath(QStringLiteral("calls.log")); }
    void command(const char *name)
    {
        script(name, "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\")\" \"$@\" >> '" + log().toLocal8Bit() + "'\n");
    }
    void script(const char *name, const QByteArray &text)
    {
        const QString path = m_bin.filePath(QString::fromLatin1(name));
        writeFile(path, text);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_bin;
    QByteArray m_path;
};
