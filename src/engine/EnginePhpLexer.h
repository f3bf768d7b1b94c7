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

// The position of the "?>" that ends the block opened by the "<?" at `open`,
// or npos when the block runs to the end of the text.  PHP's rules hold for
// "<?php" and "<?=" blocks (php runs with short open tags off); any other
// "<?" ends at its first "?>".
size_t phpBlockClose(std::string_view text, size_t open);
size_t phpBlockClose(std::u16string_view text, size_t open);

} // namespace qve
