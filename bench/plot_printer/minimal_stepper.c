/* The least a plot printer must do, as a yardstick: read the plot file once
 * and step its lines into the 24-pin band bitmap of the whole drawing, then
 * write the bitmap out. No size scan (the extent is given), no passes, no
 * line styles, no texts, no screen, no printer commands.
 *
 *   minimal_stepper <plot file> <xmin> <ymin> <width> <height> <bitmap out>
 *
 * Lines are runs of bytes of 32 and above; "H", "M", "D", "m", "d" with two
 * decimal numbers are taken, everything else is skipped. The lines are
 * stepped in 16.16 fixed point along their longer axis, the end point left
 * out, into bands of 48 rows: two half-bands of 3 bytes a column, even rows
 * first, top pin the highest bit. Plain C, compiled with -O2. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint8_t* bitmap;
static long width, height, line2;
static uint8_t** row_byte;  /* the byte of column 0 that holds row y */
static uint8_t* row_bit;  /* and its bit */

static void dot(long x, long y)
{
    if (x >= 0 && x < width && y >= 0 && y < height)
        row_byte[y][3 * x] |= row_bit[y];
}

static void step(long x0, long y0, long x1, long y1)
{
    long dx = x1 - x0, dy = y1 - y0;
    long n = labs(dx) > labs(dy) ? labs(dx) : labs(dy);
    if (n == 0) {
        dot(x0, y0);
        return;
    }
    int64_t fx = (int64_t)x0 << 16, fy = (int64_t)y0 << 16;
    int64_t sx = ((int64_t)dx << 16) / n, sy = ((int64_t)dy << 16) / n;
    for (long k = 0; k < n; ++k) {
        dot((long)(fx >> 16), (long)(fy >> 16));
        fx += sx;
        fy += sy;
    }
}

static long number(char const** p)
{
    char const* c = *p;
    int negative = *c == '-';
    if (*c == '-' || *c == '+')
        ++c;
    long value = 0;
    while (*c >= '0' && *c <= '9')
        value = value * 10 + (*c++ - '0');
    *p = c;
    return negative ? -value : value;
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: %s <plot file> <xmin> <ymin> <width> <height> <bitmap out>\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    long xmin = atol(argv[2]), ymin = atol(argv[3]);
    width = atol(argv[4]);
    height = atol(argv[5]);
    line2 = 3 * width;
    long bands = (height + 47) / 48;
    bitmap = calloc((size_t)(bands * 2 * line2), 1);
    row_byte = malloc(sizeof *row_byte * (size_t)(height > 0 ? height : 1));
    row_bit = malloc((size_t)(height > 0 ? height : 1));
    if (in == NULL || bitmap == NULL || row_byte == NULL || row_bit == NULL)
        return 1;
    for (long y = 0; y < height; ++y) {
        long r = y % 48;
        row_byte[y] = bitmap + (y / 48) * 2 * line2 + (r & 1) * line2 + (r >> 4);
        row_bit[y] = (uint8_t)(0x80 >> ((r >> 1) & 7));
    }

    enum { kBuffer = 65536 };
    static char buffer[kBuffer + 1];
    size_t kept = 0;  /* the start of a line carried over from the last read */
    long px = 0, py = 0;  /* the pen, in dots */
    for (;;) {
        size_t got = fread(buffer + kept, 1, kBuffer - kept, in);
        size_t len = kept + got;
        int at_end = got == 0;
        size_t pos = 0;
        for (;;) {
            while (pos < len && (unsigned char)buffer[pos] < 32)
                ++pos;
            size_t start = pos;
            while (pos < len && (unsigned char)buffer[pos] >= 32)
                ++pos;
            if (pos == len) {  /* an unfinished line: read on (an unterminated last line is not drawn) */
                kept = len - start;
                memmove(buffer, buffer + start, kept);
                break;
            }
            buffer[pos] = '\0';
            char const* c = buffer + start + 1;
            char command = buffer[start];
            if (command == 'Z')
                goto done;
            if (strchr("HMDmd", command) == NULL)
                continue;
            long x = number(&c);
            if (*c != '\0')
                ++c;
            long y = number(&c);
            long tx, ty;
            if (command == 'm' || command == 'd') {
                tx = px + x;
                ty = py - y;
            } else {
                if (command == 'H')
                    x = y = 0;
                tx = x - xmin;
                ty = (height - 1) - (y - ymin);
            }
            if (command == 'D' || command == 'd')
                step(px, py, tx, ty);
            px = tx;
            py = ty;
        }
        if (at_end || kept == kBuffer)
            break;
    }
done:
    fclose(in);
    FILE* out = fopen(argv[6], "wb");
    if (out == NULL || fwrite(bitmap, 1, (size_t)(bands * 2 * line2), out) != (size_t)(bands * 2 * line2))
        return 1;
    return fclose(out) == 0 ? 0 : 1;
}
