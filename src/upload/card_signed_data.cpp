/*
 * Assembles a CMS SignedData message around a signature made elsewhere, and reads single facts
 * from an X.509 certificate through OpenSSL. BuildSignedData prepares the signer and its signed
 * attributes, passes their DER to the caller's sign callback, checks the returned signature
 * against the certificate's public key, and only then stores it, attaches the content and encodes
 * the message. The output is cleared at the start and filled at the very end, so every failure
 * leaves it empty. The certificate readers parse their bytes afresh on each call, so nothing is
 * kept between calls.
 */
#include "upload/card_signed_data.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kalbrin {

namespace {

struct FreeX509 {
    void operator()(X509* p) const { X509_free(p); }
};
struct FreeCms {
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, FreeCms>;

X509Ptr parseCertificate(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr cert(d2i_X509(nullptr, &p, der.size()));
    // d2i_X509 moves p past the bytes it has read. If p stops short of the end, something follows
    // the certificate, and the input is rejected as a whole.
    if (cert && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        cert.reset();
    return cert;
}

QByteArray derOf(const X509_ATTRIBUTE* attribute)
{
    // With a null pointer OpenSSL allocates the buffer itself, so the bytes are copied out and the
    // buffer released with OPENSSL_free. An empty result can only mean failure, since an encoded
    // attribute has at least a tag and a length.
    unsigned char* out = nullptr;
    const int n = i2d_X509_ATTRIBUTE(attribute, &out);
    if (n <= 0)
        return {};
    QByteArray der(reinterpret_cast<const char*>(out), n);
    OPENSSL_free(out);
    return der;
}

QByteArray derLength(qsizetype n)
{
    QByteArray len;
    // Lengths up to 127 are their own single byte. Longer ones are written as big-endian bytes
    // after a byte holding 0x80 plus their count: 300 is 0x012C, so 2C is prepended, then 01, then
    // 82, giving 82 01 2C.
    if (n < 0x80) {
        len.append(static_cast<char>(n));
        return len;
    }
    while (n > 0) {
        len.prepend(static_cast<char>(n & 0xFF));
        n >>= 8;
    }
    len.prepend(static_cast<char>(0x80 | len.size()));
    return len;
}

// What the signature covers: the signed attributes as a DER SET OF, its members in the order of
// their encodings.
QByteArray signedAttributesDer(CMS_SignerInfo* si)
{
    std::vector<QByteArray> members;
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
        QByteArray der = derOf(CMS_signed_get_attr(si, i));
        if (der.isEmpty())
            return {};
        members.push_back(std::move(der));
    }
    // DER orders a SET OF by the encoded bytes, not by the order in which the attributes were
    // added. A verifier hashes that order, so a signature over any other would not verify.
    std::sort(members.begin(), members.end());
    QByteArray body;
    for (const QByteArray& m : members)
        body += m;
    // CMS signs the attributes under the plain SET tag 0x31, although the message itself carries
    // them under an implicit [0] tag.
    return QByteArray(1, '\x31') + derLength(body.size()) + body;
}

// True when signature is the key's SHA-256 with RSA signature of data.
bool signatureOf(EVP_PKEY* publicKey, const QByteArray& data, const QByteArray& signature)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, publicKey) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()),
                            static_cast<size_t>(data.size())) == 1;
}

} // namespace

CardStatus BuildSignedData(const QByteArray& certificateDer, const QByteArray& content, const AttributeSigner& sign,
                           QByteArray& signedData)
{
    signedData.clear();
    const X509Ptr cert = parseCertificate(certificateDer);
    // The key is borrowed from cert and must not be freed here; it is valid only while cert lives.
    EVP_PKEY* publicKey = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    if (!publicKey || EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA)
        return {CardCodeBadCertificate};

    // CMS_PARTIAL keeps OpenSSL from finishing the structure, so attributes and signature can be
    // put in by hand. CMS_BINARY leaves the content's line ends as they are, and CMS_NOSMIMECAP
    // leaves out the capabilities attribute.
    constexpr unsigned flags = CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP;
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms)
        return {CardCodeBadCertificate};
    // The public key stands in for the private one, which stays on the card: nothing here signs.
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), cert.get(), publicKey, EVP_sha256(), flags);
    if (!si)
        return {CardCodeBadCertificate};

    // The signature covers only the attributes, so this digest, stored as messageDigest, is what
    // ties the content to it. The content attached further down must be the same bytes.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!EVP_Digest(content.constData(), static_cast<size_t>(content.size()), digest, &digestLength, EVP_sha256(),
                    nullptr))
        return {CardCodeBadCertificate};
    // Allocates the current time. Its ASN.1 type depends on the year, hence now->type below. The
    // attribute takes a copy, so the original is freed whether or not the attributes succeeded.
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    const bool attributes =
        CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) > 0 &&
        now && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, now->type, now, -1) > 0 &&
        CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest,
                                    static_cast<int>(digestLength)) > 0;
    ASN1_TIME_free(now);
    if (!attributes)
        return {CardCodeBadCertificate};

    const QByteArray toSign = signedAttributesDer(si);
    if (toSign.isEmpty())
        return {CardCodeBadCertificate};
    QByteArray signature;
    // A failing status goes back unchanged, so the caller sees the signer's own code, such as that
    // for a wrong PIN.
    const CardStatus status = sign(toSign, signature);
    if (!status.ok())
        return status;
    // A seal the certificate does not verify would be refused by the server: it is no signature.
    if (!signatureOf(publicKey, toSign, signature))
        return {CardCodeNoKey};
    if (!ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), signature.constData(), static_cast<int>(signature.size())))
        return {CardCodeBadCertificate};

    ASN1_OCTET_STRING** eContent = CMS_get0_content(cms.get());
    if (!eContent)
        return {CardCodeBadCertificate};
    // CMS_get0_content gives the address of the content pointer, so a string created here belongs
    // to the CMS structure and is freed with it.
    if (!*eContent)
        *eContent = ASN1_OCTET_STRING_new();
    if (!*eContent || !ASN1_OCTET_STRING_set(*eContent, reinterpret_cast<const unsigned char*>(content.constData()),
                                             static_cast<int>(content.size())))
        return {CardCodeBadCertificate};

    unsigned char* out = nullptr;
    const int n = i2d_CMS_ContentInfo(cms.get(), &out);
    if (n <= 0)
        return {CardCodeBadCertificate};
    signedData = QByteArray(reinterpret_cast<const char*>(out), n);
    OPENSSL_free(out);
    return {};
}

bool CertificateReadable(const QByteArray& certificateDer)
{
    return parseCertificate(certificateDer) != nullptr;
}

bool CertificateMaySign(const QByteArray& certificateDer)
{
    const X509Ptr cert = parseCertificate(certificateDer);
    if (!cert)
        return false;
    // UINT32_MAX without the extension: any use.
    return (X509_get_key_usage(cert.get()) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

QString CertificateSubjectValue(const QByteArray& certificateDer, const QString& attribute)
{
    const X509Ptr cert = parseCertificate(certificateDer);
    if (!cert)
        return {};
    // Takes OpenSSL's short and long names as well as dotted identifiers. A name OpenSSL does not
    // know ends here with empty text, before the subject is searched.
    const int nid = OBJ_txt2nid(attribute.toLatin1().constData());
    if (nid == NID_undef)
        return {};
    X509_NAME* subject = X509_get_subject_name(cert.get());
    // The search starts behind index -1, at the first entry, so an attribute that occurs twice
    // gives its first value.
    const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (index < 0)
        return {};
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    // Certificates store names in several string types; this turns each into a new UTF-8 buffer
    // that must be freed. Length 0 is a valid, empty value, so only a negative result is an error.
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return text;
}

} // namespace kalbrin
