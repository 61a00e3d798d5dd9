#!/usr/bin/env bash
# Writes a plot file of text lines of 40 characters to standard output, each
# placed by a move, cycling through the printable characters, the umlauts and
# the named glyphs: the input of the plot text compiler's benchmark, and
# through the compiler the text drawing of the plot printer's.
#
#   bench/plot_text_compiler/text_source.sh <lines>
set -euo pipefail
export LC_ALL=C  # awk writes each code as one byte
awk -v lines="${1:?the number of lines}" 'BEGIN {
    chars = ""
    for (c = 32; c < 127; c++) if (c != 92) chars = chars sprintf("%c", c)
    chars = chars "\216\231\232\204\224\201\341"
    n = length(chars); k = 0
    for (line = 0; line < lines; line++) {
        printf "M0,%d\r\n", (line % 1000) * 30
        text = ""; count = 0
        while (count < 40) {
            if (count % 20 == 19) { text = text "\\phi\\"; count++; continue }
            text = text substr(chars, k % n + 1, 1); k++; count++
        }
        printf "T20,%s\r\n", text
    }
    printf "Z\r\n"
}'
