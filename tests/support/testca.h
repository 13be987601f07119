#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// The throwaway certificate authority of the tests and the server
// certificate it signed. Made with the openssl command the first time a
// process asks, in a folder under the temporary path that later processes
// of the same user reuse while the files are complete and not about to
// expire.
class TestCa
{
public:
    static const TestCa &instance();

    bool isValid() const { return !m_caCertificate.isNull() && !m_serverKey.isNull(); }
    QString errorString() const { return m_error; }

    QSslCertificate caCertificate() const { return m_caCertificate; }
    QString caCertificatePath() const { return m_caCertificatePath; }
    QSslCertificate serverCertificate() const { return m_serverCertificate; }
    QSslKey serverKey() const { return m_serverKey; }

    // Names the server certificate is valid for.
    static QStringList serverDnsNames();

private:
    TestCa();
    bool load(const QString &dir);
    bool generate(const QString &dir);

    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
    QString m_caCertificatePath;
    QString m_error;
};
