// The part of Perl regular-expression syntax that PCRE2 and Boost.Regex read
// alike when a whole text must match: plain and escaped characters, ".",
// character classes of plain characters, ranges and the escapes \d \w \s
// (and their negations), \t \n \r \f \e \xhh, capturing groups (also named)
// and non-capturing ones, alternatives, the quantifiers * + ? {n} {n,} {n,m}
// (also lazy), the word bound \b, "^" as the first and "$" as the last sign.
// A group that can match nothing may not be repeated (the engines keep
// different captures then). Anything else (options, look-arounds, back
// references, possessive and atomic forms, verbs, POSIX classes, \B, Boost's
// own escapes such as \< or \l) is outside it.
#pragma once

#include <string_view>

namespace Nexlor::CommonSyntax {

// True when the expression keeps to the common part.
bool covers(std::string_view expression);

} // namespace Nexlor::CommonSyntax
