// Texts put into the page: outside text escaped, numbers written short.
#pragma once

#include <string>
#include <string_view>

// text with &, <, >, " and ' as character references, safe in an element and in an attribute;
// what a page cannot hold is replaced visibly: a control character by its picture (ESC as ␛),
// bytes that are not UTF-8 and the characters HTML forbids by U+FFFD (�).
std::string EscapeHtml(std::string_view text);
// value with one decimal (the plots' coordinates), appended without a locale's help.
void AppendTenths(std::string& out, double value);
