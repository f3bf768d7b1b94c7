// Where a PHP block ends, by PHP's own lexer rules: a "?>" ends the block
// in code and in a "//" or "#" line comment, never inside a block or doc
// comment, a single- or double-quoted or backtick string, a heredoc or a
// nowdoc (code inside a string's "{$...}" and "${...}" included), and after
// __halt_compiler the rest of the text is the script's data.  Every part of
// the engine that separates PHP from HTML asks here.
#pragma once

#include <cstddef>
#include <string_view>

namespace qve {

// The position of the "?>" that ends the PHP code starting at `from` (just
// after its "<?"), or npos when the code runs to the end of the text.
size_t phpBlockClose(std::string_view text, size_t from);
size_t phpBlockClose(std::u16string_view text, size_t from);

} // namespace qve
