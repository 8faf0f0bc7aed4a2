/*
 * Wraps PCRE2's 16-bit library so that a pattern compiled once can be tested against many texts
 * without converting their UTF-16. Compile() builds the code with its match data and installs them
 * as a pair, which Contains() then reuses for each search.
 */
#include "records/regex_match.h"

#include "platform/exception.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace kalbrin {

struct TRegexMatcher::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_data* match = nullptr;
    ~Impl()
    {
        pcre2_match_data_free(match);
        pcre2_code_free(code);
    }
};

TRegexMatcher::TRegexMatcher() = default;
TRegexMatcher::~TRegexMatcher() = default;
TRegexMatcher::TRegexMatcher(TRegexMatcher&&) noexcept = default;
TRegexMatcher& TRegexMatcher::operator=(TRegexMatcher&&) noexcept = default;

void TRegexMatcher::Compile(const QString& pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), pattern.size(), PCRE2_UTF, &error,
                                     &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof(buffer) / sizeof(buffer[0]));
        throw Exception(QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer)) +
                        QStringLiteral(" (%1)").arg(offset));
    }
    auto impl = std::make_unique<Impl>();
    impl->code = code;
    impl->match = pcre2_match_data_create_from_pattern(code, nullptr);
    // Installed only after the compile has succeeded, so a throw above leaves the earlier pattern
    // in use.
    impl_ = std::move(impl);
}

bool TRegexMatcher::IsCompiled() const
{
    return impl_ != nullptr;
}

bool TRegexMatcher::Contains(QStringView text) const
{
    if (!impl_)
        return false;
    // Lone surrogates are not checked against: a text that is not valid UTF-16 simply gives no match.
    static const char16_t empty[1] = {0};
    const char16_t* data = text.isEmpty() ? empty : text.utf16();
    // The search writes into the shared match data although the method is const, so two threads
    // must not search with one matcher at the same time.
    const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(data), text.size(), 0, PCRE2_NOTEMPTY,
                               impl_->match, nullptr);
    return rc >= 0;
}

} // namespace kalbrin
