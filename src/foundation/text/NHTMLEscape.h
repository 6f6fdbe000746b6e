// Text put into HTML: &, <, >, " and ' written as entities, so that a value from outside can stand in
// an element's text or a quoted attribute without becoming markup. No state; any thread.
#pragma once

#include <string>

std::string nescapeHTML(const std::string& text);
