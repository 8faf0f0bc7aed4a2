#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace kalbrin {

// A compiled regular expression in PCRE syntax that tells whether a text holds a match; an empty
// match does not count.
class TRegexMatcher {
public:
    TRegexMatcher();
    ~TRegexMatcher();
    TRegexMatcher(TRegexMatcher&&) noexcept;
    TRegexMatcher& operator=(TRegexMatcher&&) noexcept;

    // Raises Exception with the compiler's message when the pattern does not compile; the
    // matcher then keeps what it held.
    void Compile(const QString& pattern);
    bool IsCompiled() const;
    // False when nothing is compiled.
    bool Contains(QStringView text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kalbrin
