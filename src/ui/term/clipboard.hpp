#pragma once
// Putting text on the terminal's clipboard.
#include <string>
#include <string_view>

namespace tickvane::term {

// The OSC 52 sequence that sets the clipboard to `text`: ESC ] 52 ; c ; then
// the text in base64, ended by ST. Terminals that do not know it ignore it.
std::string clipboard_sequence(std::string_view text);

}  // namespace tickvane::term
