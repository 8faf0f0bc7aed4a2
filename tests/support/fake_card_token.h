#pragma once

// A card in memory for the card tests: an RSA key and a self-signed certificate made with
// OpenSSL, a PIN with a number of tries, and a lock once they are spent (which the test tokens
// of SoftHSM2 cannot show). Include only in tests that link kalbrin_upload.

#include "platform/secure_wipe.h"
#include "upload/card_client.h"
#include "upload/card_token.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kalbrin::test {

class FakeCardToken final : public CardToken {
public:
    // The card's state, shared by the tokens a test hands out one operation after another.
    struct Card {
        QByteArray certificate; // empty: no certificate
        EVP_PKEY* key = nullptr;
        QByteArray pin = QByteArrayLiteral("246810");
        int triesLeft = 3;
        bool present = true;
        bool hasKey = true;
        QList<QByteArray> pinsTried;

        explicit Card(const QString& businessNumber = QStringLiteral("12345675"))
        {
            key = EVP_RSA_gen(2048);
            X509* x = X509_new();
            ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
            X509_gmtime_adj(X509_getm_notBefore(x), 0);
            X509_gmtime_adj(X509_getm_notAfter(x), 86400);
            X509_set_pubkey(x, key);
            X509_NAME* name = X509_get_subject_name(x);
            const QByteArray ban = businessNumber.toUtf8();
            X509_NAME_add_entry_by_txt(name, "serialNumber", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(ban.constData()), -1, -1, 0);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Fake"), -1,
                                       -1, 0);
            X509_set_issuer_name(x, name);
            X509_sign(x, key, EVP_sha256());
            unsigned char* der = nullptr;
            const int n = i2d_X509(x, &der);
            certificate = QByteArray(reinterpret_cast<const char*>(der), n);
            OPENSSL_free(der);
            X509_free(x);
        }
        ~Card() { EVP_PKEY_free(key); }
        Card(const Card&) = delete;
        Card& operator=(const Card&) = delete;
    };

    explicit FakeCardToken(Card& card) : card_(card) {}

    CardStatus cardPresent() override
    {
        QByteArray der;
        return readCertificate(der);
    }
    CardStatus readCertificate(QByteArray& der) override
    {
        if (!card_.present)
            return {0xE0}; // no token present
        if (card_.certificate.isEmpty())
            return {CardCodeNoCertificate};
        der = card_.certificate;
        return {};
    }
    CardStatus beginSigning(const QByteArray& pin, QByteArray& certificateDer) override
    {
        if (const CardStatus read = readCertificate(certificateDer); !read.ok())
            return read;
        if (card_.triesLeft <= 0)
            return {0xA4}; // PIN locked
        card_.pinsTried << pin;
        if (pin != card_.pin) {
            --card_.triesLeft;
            return {card_.triesLeft <= 0 ? 0xA4u : 0xA0u}; // locked after the last try, else incorrect
        }
        card_.triesLeft = 3;
        if (!card_.hasKey)
            return {CardCodeNoKey};
        signing_ = true;
        return {};
    }
    CardStatus signSha256Rsa(const QByteArray& data, QByteArray& signature) override
    {
        if (!signing_)
            return {0x91}; // operation not initialised
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t length = 0;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, card_.key);
        const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
        EVP_DigestSign(ctx, nullptr, &length, in, static_cast<size_t>(data.size()));
        signature.resize(static_cast<qsizetype>(length));
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length, in,
                       static_cast<size_t>(data.size()));
        EVP_MD_CTX_free(ctx);
        signature.resize(static_cast<qsizetype>(length));
        return {};
    }

private:
    Card& card_;
    bool signing_ = false;
};

// The card wrapper's state for one test: fresh at the start; token, prompt and PIN gone at the end.
struct CardClientScope {
    CardClientScope()
    {
        WipeText(RememberedPIN);
        LastCardResult = 0;
        PINCancelled = false;
    }
    ~CardClientScope()
    {
        SetCardTokenFactory({});
        SetCardPinPrompt({});
        FinalizeCardClient();
    }
    CardClientScope(const CardClientScope&) = delete;
    CardClientScope& operator=(const CardClientScope&) = delete;
};

// A PIN prompt that answers from the list (cancelling once it is empty) and counts the asks.
inline CardPinPrompt AnsweringPinPrompt(QStringList& answers, int& asked)
{
    return {[&answers, &asked](int, QString& pin) {
                ++asked;
                if (answers.isEmpty())
                    return false;
                pin = answers.takeFirst();
                return true;
            },
            {}};
}

} // namespace kalbrin::test
