#include "upload/pkcs11_token.h"

#include "upload/card_signed_data.h"

#include <p11-kit/pkcs11.h>

#include <QHash>

#include <dlfcn.h>

#include <optional>
#include <vector>

namespace kalbrin {

namespace {

// A module is loaded and initialised once per run and stays: finalising and unloading a module
// that other parts of the process may still be using is not safe, and re-reading the slot list
// sees cards that come and go.
struct Module {
    CK_FUNCTION_LIST_PTR functions = nullptr;
    CK_RV initResult = CKR_OK;
};

Module loadModule(const QString& path)
{
    static QHash<QString, Module> loaded;
    if (const auto it = loaded.constFind(path); it != loaded.constEnd())
        return *it;
    Module m;
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return m; // not kept: a module installed later is found on the next try
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    if (!getList || getList(&m.functions) != CKR_OK || !m.functions) {
        m.functions = nullptr;
        dlclose(handle);
        return m;
    }
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    m.initResult = m.functions->C_Initialize(&args);
    if (m.initResult == CKR_CRYPTOKI_ALREADY_INITIALIZED)
        m.initResult = CKR_OK;
    if (m.initResult == CKR_OK)
        loaded.insert(path, m);
    return m;
}

QByteArray paddedLabel(const CK_UTF8CHAR (&label)[32])
{
    QByteArray text(reinterpret_cast<const char*>(label), 32);
    while (text.endsWith(' ') || text.endsWith('\0'))
        text.chop(1);
    return text;
}

// A session on the chosen token, closed (and logged out) on every path.
class Session {
public:
    Session(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot) : f_(f)
    {
        rv_ = f_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle_);
    }
    ~Session()
    {
        if (loggedIn_)
            f_->C_Logout(handle_);
        if (rv_ == CKR_OK)
            f_->C_CloseSession(handle_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CK_RV openResult() const { return rv_; }
    CK_SESSION_HANDLE handle() const { return handle_; }

    CK_RV login(const QByteArray& pin)
    {
        auto* p = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.constData()));
        CK_RV rv = f_->C_Login(handle_, CKU_USER, p, static_cast<CK_ULONG>(pin.size()));
        if (rv == CKR_USER_ALREADY_LOGGED_IN) {
            // Left over from elsewhere in the process: the PIN must still be proved.
            f_->C_Logout(handle_);
            rv = f_->C_Login(handle_, CKU_USER, p, static_cast<CK_ULONG>(pin.size()));
        }
        loggedIn_ = rv == CKR_OK;
        return rv;
    }

    // Handles of the objects that match the template, at most `max`.
    std::vector<CK_OBJECT_HANDLE> find(std::vector<CK_ATTRIBUTE> tmpl, CK_ULONG max = 16)
    {
        std::vector<CK_OBJECT_HANDLE> found(max);
        CK_ULONG count = 0;
        if (f_->C_FindObjectsInit(handle_, tmpl.data(), static_cast<CK_ULONG>(tmpl.size())) != CKR_OK)
            return {};
        if (f_->C_FindObjects(handle_, found.data(), max, &count) != CKR_OK)
            count = 0;
        f_->C_FindObjectsFinal(handle_);
        found.resize(count);
        return found;
    }

    QByteArray attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
    {
        CK_ATTRIBUTE a{type, nullptr, 0};
        if (f_->C_GetAttributeValue(handle_, object, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
            return {};
        QByteArray value(static_cast<qsizetype>(a.ulValueLen), Qt::Uninitialized);
        a.pValue = value.data();
        if (f_->C_GetAttributeValue(handle_, object, &a, 1) != CKR_OK)
            return {};
        value.resize(static_cast<qsizetype>(a.ulValueLen));
        return value;
    }

private:
    CK_FUNCTION_LIST_PTR f_;
    CK_SESSION_HANDLE handle_ = 0;
    CK_RV rv_ = CKR_GENERAL_ERROR;
    bool loggedIn_ = false;
};

struct Token {
    CK_FUNCTION_LIST_PTR f = nullptr;
    CK_SLOT_ID slot = 0;
    CK_RV rv = CKR_GENERAL_ERROR;
};

Token findToken(const QString& modulePath, const QString& label)
{
    Token t;
    const Module m = loadModule(modulePath);
    if (!m.functions) {
        t.rv = CardCodeModuleNotLoaded;
        return t;
    }
    if (m.initResult != CKR_OK) {
        t.rv = m.initResult;
        return t;
    }
    t.f = m.functions;
    CK_ULONG count = 0;
    if ((t.rv = t.f->C_GetSlotList(CK_TRUE, nullptr, &count)) != CKR_OK)
        return t;
    std::vector<CK_SLOT_ID> slots(count);
    if ((t.rv = t.f->C_GetSlotList(CK_TRUE, slots.data(), &count)) != CKR_OK)
        return t;
    slots.resize(count);
    const QByteArray wanted = label.toUtf8();
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        if (t.f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
            continue;
        if (wanted.isEmpty() || paddedLabel(info.label) == wanted) {
            t.slot = slot;
            t.rv = CKR_OK;
            return t;
        }
    }
    t.rv = CKR_TOKEN_NOT_PRESENT;
    return t;
}

// The chosen token and a session on it; rv says why there is none.
struct OpenToken {
    Token token;
    std::optional<Session> session;
    CK_RV rv = CKR_GENERAL_ERROR;

    OpenToken(const QString& modulePath, const QString& label) : token(findToken(modulePath, label))
    {
        rv = token.rv;
        if (rv != CKR_OK)
            return;
        session.emplace(token.f, token.slot);
        rv = session->openResult();
    }
};

CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
CK_CERTIFICATE_TYPE x509Type = CKC_X_509;
CK_OBJECT_CLASS privateKeyClass = CKO_PRIVATE_KEY;
CK_BBOOL trueValue = CK_TRUE;

std::vector<CK_OBJECT_HANDLE> findCertificates(Session& s)
{
    return s.find(
        {{CKA_CLASS, &certificateClass, sizeof certificateClass}, {CKA_CERTIFICATE_TYPE, &x509Type, sizeof x509Type}});
}

struct SigningPair {
    QByteArray certificate;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE; // none: no key that may sign was seen
};

// The first certificate whose key usage allows signing and whose private key of the same id may
// sign. A card's encryption certificate never signs, and a key is never taken for a certificate
// it does not belong to. Before the login no private key is seen: then, unless keyNeeded, the first
// certificate that may sign stands for the pair.
std::optional<SigningPair> findSigningPair(Session& s, bool keyNeeded)
{
    std::optional<SigningPair> keyless;
    for (CK_OBJECT_HANDLE cert : findCertificates(s)) {
        QByteArray der = s.attribute(cert, CKA_VALUE);
        if (der.isEmpty() || !CertificateMaySign(der))
            continue;
        QByteArray id = s.attribute(cert, CKA_ID);
        const std::vector<CK_OBJECT_HANDLE> keys = s.find({{CKA_CLASS, &privateKeyClass, sizeof privateKeyClass},
                                                           {CKA_SIGN, &trueValue, sizeof trueValue},
                                                           {CKA_ID, id.data(), static_cast<CK_ULONG>(id.size())}},
                                                          1);
        if (!keys.empty())
            return SigningPair{std::move(der), keys.front()};
        if (!keyless)
            keyless = SigningPair{std::move(der)};
    }
    if (keyNeeded)
        return std::nullopt;
    return keyless;
}

// Why a token holds no signing pair: no certificate at all, or none with a key that may sign.
CardStatus noPair(Session& s)
{
    return {findCertificates(s).empty() ? CardCodeNoCertificate : CardCodeNoKey};
}

} // namespace

struct Pkcs11Token::Signing {
    Signing(const QString& modulePath, const QString& label) : open(modulePath, label) {}
    OpenToken open;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
};

Pkcs11Token::Pkcs11Token(QString modulePath, QString tokenLabel)
    : modulePath_(std::move(modulePath)), tokenLabel_(std::move(tokenLabel))
{
}

Pkcs11Token::~Pkcs11Token() = default;

CardStatus Pkcs11Token::cardPresent()
{
    QByteArray der;
    return readCertificate(der);
}

CardStatus Pkcs11Token::readCertificate(QByteArray& der)
{
    der.clear();
    OpenToken open(modulePath_, tokenLabel_);
    if (open.rv != CKR_OK)
        return {static_cast<quint32>(open.rv)};
    Session& s = *open.session;
    std::optional<SigningPair> pair = findSigningPair(s, false);
    if (!pair)
        return noPair(s);
    der = std::move(pair->certificate);
    return {};
}

CardStatus Pkcs11Token::beginSigning(const QByteArray& pin, QByteArray& certificateDer)
{
    certificateDer.clear();
    signing_.reset();
    auto signing = std::make_unique<Signing>(modulePath_, tokenLabel_);
    OpenToken& open = signing->open;
    if (open.rv != CKR_OK)
        return {static_cast<quint32>(open.rv)};
    const Token& t = open.token;
    Session& s = *open.session;
    // A card without a certificate that may sign is told so before a PIN try is spent on it.
    if (!findSigningPair(s, false))
        return noPair(s);

    CK_RV rv = s.login(pin);
    if (rv == CKR_PIN_INCORRECT) {
        // The try that failed may have been the last one.
        CK_TOKEN_INFO info{};
        if (t.f->C_GetTokenInfo(t.slot, &info) == CKR_OK && (info.flags & CKF_USER_PIN_LOCKED))
            rv = CKR_PIN_LOCKED;
    }
    if (rv != CKR_OK)
        return {static_cast<quint32>(rv)};

    std::optional<SigningPair> pair = findSigningPair(s, true);
    if (!pair)
        return {CardCodeNoKey};
    certificateDer = std::move(pair->certificate);
    signing->key = pair->key;
    signing_ = std::move(signing);
    return {};
}

CardStatus Pkcs11Token::signSha256Rsa(const QByteArray& data, QByteArray& signature)
{
    signature.clear();
    if (!signing_)
        return {CKR_OPERATION_NOT_INITIALIZED};
    const Token& t = signing_->open.token;
    Session& s = *signing_->open.session;
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_RV rv = t.f->C_SignInit(s.handle(), &mechanism, signing_->key);
    if (rv != CKR_OK)
        return {static_cast<quint32>(rv)};
    auto* in = reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(data.constData()));
    CK_ULONG length = 0;
    if ((rv = t.f->C_Sign(s.handle(), in, static_cast<CK_ULONG>(data.size()), nullptr, &length)) != CKR_OK)
        return {static_cast<quint32>(rv)};
    signature.resize(static_cast<qsizetype>(length));
    rv = t.f->C_Sign(s.handle(), in, static_cast<CK_ULONG>(data.size()),
                     reinterpret_cast<CK_BYTE_PTR>(signature.data()), &length);
    if (rv != CKR_OK) {
        signature.clear();
        return {static_cast<quint32>(rv)};
    }
    signature.resize(static_cast<qsizetype>(length));
    return {};
}

} // namespace kalbrin
