#include "md5digest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <optional>

#if KELVANE_MD5_OPENSSL
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {
// Whether OpenSSL may read its configuration file, which can load code
// into the program. On Linux it is the system's, in a folder only its
// administrator writes. On Windows the folder is the one named when the
// library was built (for the libraries we ship, a build machine's path,
// which on a user's machine is a folder below the drive's root that any
// user may create), and the digests need nothing from it.
bool mayReadOpensslConfiguration()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

// Fetched once: looking the algorithm up for every file costs more than
// hashing a small one.
const EVP_MD *opensslMd5()
{
    static EVP_MD *const md5 = [] {
        if (!mayReadOpensslConfiguration())
            OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
        return EVP_MD_fetch(nullptr, "MD5", nullptr);
    }();
    return md5;
}
} // namespace

struct Md5Digest::State
{
    State()
    {
        if (const EVP_MD *md5 = opensslMd5()) {
            context = EVP_MD_CTX_new();
            if (context && EVP_DigestInit_ex(context, md5, nullptr) == 1)
                return;
            // Freeing null does nothing, so this serves both failures; the null set next is what
            // sends add() and result() to the fallback.
            EVP_MD_CTX_free(context);
            context = nullptr;
        }
        // An OpenSSL without MD5 (a FIPS-only configuration) still hashes.
        fallback.emplace(QCryptographicHash::Md5);
    }
    ~State() { EVP_MD_CTX_free(context); }

    void add(const char *data, qsizetype size)
    {
        if (context)
            EVP_DigestUpdate(context, data, size_t(size));
        else
            fallback->addData(QByteArrayView(data, size));
    }

    QByteArray result()
    {
        if (!context)
            return fallback->result();
        // Room for the largest digest OpenSSL has; MD5 fills 16 bytes and the rest is cut off.
        QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char *>(digest.data()), &length);
        digest.truncate(length);
        return digest;
    }

    EVP_MD_CTX *context = nullptr;
    std::optional<QCryptographicHash> fallback;
};

#else

struct Md5Digest::State
{
    void add(const char *data, qsizetype size) { hash.addData(QByteArrayView(data, size)); }
    QByteArray result() { return hash.result(); }

    QCryptographicHash hash{QCryptographicHash::Md5};
};

#endif

Md5Digest::Md5Digest() : m_state(std::make_unique<State>()) {}

// Defined here because unique_ptr needs the complete State to delete it.
Md5Digest::~Md5Digest() = default;

void Md5Digest::addData(const char *data, qsizetype size)
{
    m_state->add(data, size);
}

QString Md5Digest::hexResult()
{
    return QString::fromLatin1(m_state->result().toHex());
}

QByteArray Md5Digest::result()
{
    return m_state->result();
}
