/* libqxgraph: GIF decoding on giflib.  Only the first picture of a file is
 * decoded, composed on the logical screen as a browser shows it: pixels the
 * picture does not cover, and transparent ones, stay transparent (the
 * screen's background colour is not painted; it would hide the content of
 * many files).  The picture is cut to the logical screen; a screen of no size
 * takes the picture's.
 *
 * giflib refuses an LZW start code size above 8, which the format allows up
 * to 11 (codes are at most 12 bits); such a picture's data is decoded here. */
#include "qxgraph.h"

#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct QxBitmap {
    int32_t width;
    int32_t height;
    uint32_t *bits;
};

static _Thread_local int32_t lastError = QXGRAPH_OK;

struct Input {
    const GifByteType *data;
    size_t size;
    size_t pos;
};

static int readInput(GifFileType *gif, GifByteType *out, int n)
{
    struct Input *in = gif->UserData;
    size_t left = in->size - in->pos;
    size_t take = n < 0 ? 0 : (size_t)n < left ? (size_t)n : left;
    memcpy(out, in->data + in->pos, take);
    in->pos += take;
    return (int)take;
}

static GifByteType *readWholeFile(const char *fileName, size_t *size)
{
    FILE *f = fopen(fileName, "rb");
    if (!f)
        return 0;
    size_t cap = 65536, used = 0;
    GifByteType *buf = malloc(cap);
    while (buf) {
        if (used == cap) {
            GifByteType *grown = cap < ((size_t)1 << 30) ? realloc(buf, cap * 2) : 0;
            if (!grown) {
                free(buf);
                buf = 0;
                break;
            }
            buf = grown;
            cap *= 2;
        }
        size_t got = fread(buf + used, 1, cap - used, f);
        used += got;
        if (got == 0) {
            if (ferror(f)) {
                free(buf);
                buf = 0;
            }
            break;
        }
    }
    fclose(f);
    *size = used;
    return buf;
}

/* LZW picture data with a start code size of 9 to 11 bits, from the data
 * sub-blocks at in->pos, into `pixels` (count indexes, row after row as they
 * are stored).  Returns 0 when the data is damaged or ends early. */
static int decodeWideLzw(struct Input *in, int codeSize, uint16_t *pixels, size_t count)
{
    enum { MaxCodes = 4096 };
    static _Thread_local uint16_t prefix[MaxCodes];
    static _Thread_local uint16_t suffix[MaxCodes];
    static _Thread_local uint16_t stack[MaxCodes + 1];
    const int clear = 1 << codeSize, end = clear + 1;
    int width = codeSize + 1, next = clear + 2, previous = -1;
    uint16_t first = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    size_t blockLeft = 0, done = 0;
    while (done < count) {
        while (bitCount < width) {
            if (blockLeft == 0) {
                if (in->pos >= in->size)
                    return 0;
                blockLeft = in->data[in->pos++];
                if (blockLeft == 0)
                    return 0; /* the data ended before the picture was full */
            }
            if (in->pos >= in->size)
                return 0;
            bits |= (uint32_t)in->data[in->pos++] << bitCount;
            bitCount += 8;
            --blockLeft;
        }
        int code = (int)(bits & ((1u << width) - 1));
        bits >>= width;
        bitCount -= width;
        if (code == clear) {
            width = codeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            return 0;
        int sp = 0, c = code;
        if (previous < 0) {
            if (code >= clear)
                return 0;
            first = (uint16_t)code;
            pixels[done++] = (uint16_t)code;
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= MaxCodes))
            return 0;
        if (code == next) {
            stack[sp++] = first;
            c = previous;
        }
        while (c > end) {
            stack[sp++] = suffix[c];
            c = prefix[c];
            if (sp >= MaxCodes)
                return 0;
        }
        stack[sp++] = (uint16_t)c;
        first = (uint16_t)c;
        while (sp > 0 && done < count)
            pixels[done++] = stack[--sp]; /* past 255: no colour of any table, black */
        if (next < MaxCodes) {
            prefix[next] = (uint16_t)previous;
            suffix[next] = first;
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        previous = code;
    }
    return 1;
}

static QXHBITMAP fail(GifFileType *gif, struct QxBitmap *bitmap,
                      GifPixelType *line, int32_t code)
{
    int closeError = 0;
    if (gif)
        DGifCloseFile(gif, &closeError);
    if (bitmap) {
        free(bitmap->bits);
        free(bitmap);
    }
    free(line);
    lastError = code;
    return 0;
}

static uint32_t colourOf(const ColorMapObject *map, int index)
{
    if (!map) /* no colour table at all: show the indexes as grey levels */
        return 0xFF000000u | ((uint32_t)index * 0x010101u);
    if (index < 0 || index >= map->ColorCount)
        return 0xFF000000u;
    const GifColorType *c = &map->Colors[index];
    return 0xFF000000u | ((uint32_t)c->Red << 16) | ((uint32_t)c->Green << 8) | c->Blue;
}

static QXHBITMAP failInput(GifFileType *gif, struct QxBitmap *bitmap, uint16_t *indexes,
                           GifByteType *data, int32_t code)
{
    free(indexes);
    free(data);
    return fail(gif, bitmap, 0, code);
}

QXHBITMAP GIFtoHBitmap(const char *fileName, void *dc, int32_t *width,
                       int32_t *height, int32_t *depth)
{
    (void)dc;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (depth)
        *depth = 0;
    lastError = QXGRAPH_OK;
    if (!fileName)
        return fail(0, 0, 0, QXGRAPH_E_OPEN);

    struct Input in = {0, 0, 0};
    GifByteType *data = readWholeFile(fileName, &in.size);
    if (!data)
        return fail(0, 0, 0, QXGRAPH_E_OPEN);
    in.data = data;

    int error = 0;
    GifFileType *gif = DGifOpen(&in, readInput, &error);
    if (!gif)
        return failInput(0, 0, 0, data, error == D_GIF_ERR_NOT_GIF_FILE ? QXGRAPH_E_FORMAT : QXGRAPH_E_DAMAGED);

    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return failInput(gif, 0, 0, data, QXGRAPH_E_DAMAGED);
        if (type == TERMINATE_RECORD_TYPE)
            return failInput(gif, 0, 0, data, QXGRAPH_E_NO_IMAGE);
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = 0;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return failInput(gif, 0, 0, data, QXGRAPH_E_DAMAGED);
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return failInput(gif, 0, 0, data, QXGRAPH_E_DAMAGED);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return failInput(gif, 0, 0, data, QXGRAPH_E_DAMAGED);
        break;
    }
    /* The descriptor is read whole before giflib looks at the code size: a
     * refusal right after that byte, when it reads 9 to 11, is a picture we
     * decode ourselves. */
    int wideCodeSize = 0;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        const int codeSize = in.pos > 0 ? in.data[in.pos - 1] : 0;
        if (codeSize < 9 || codeSize > 11 || gif->Image.Width <= 0 || gif->Image.Height <= 0)
            return failInput(gif, 0, 0, data, QXGRAPH_E_DAMAGED);
        wideCodeSize = codeSize;
    }

    const GifImageDesc *desc = &gif->Image;
    if (desc->Width <= 0 || desc->Height <= 0 || desc->Left < 0 || desc->Top < 0)
        return failInput(gif, 0, 0, data, QXGRAPH_E_DAMAGED);
    /* The logical screen frames the picture; one of no size takes the
     * picture's own extent. */
    long w = gif->SWidth, h = gif->SHeight;
    if (w <= 0 || h <= 0) {
        w = (long)desc->Left + desc->Width;
        h = (long)desc->Top + desc->Height;
    }
    if (w * h > QXGRAPH_MAX_PIXELS || (long)desc->Width * desc->Height > QXGRAPH_MAX_PIXELS)
        return failInput(gif, 0, 0, data, QXGRAPH_E_TOO_LARGE);

    const ColorMapObject *map = desc->ColorMap ? desc->ColorMap : gif->SColorMap;
    const size_t count = (size_t)desc->Width * (size_t)desc->Height;
    struct QxBitmap *bitmap = calloc(1, sizeof *bitmap);
    uint16_t *indexes = malloc(count * sizeof *indexes);
    GifPixelType *line = malloc((size_t)desc->Width);
    if (!bitmap || !indexes || !line) {
        free(line);
        return failInput(gif, bitmap, indexes, data, QXGRAPH_E_MEMORY);
    }
    bitmap->width = (int32_t)w;
    bitmap->height = (int32_t)h;
    bitmap->bits = calloc((size_t)w * (size_t)h, sizeof(uint32_t)); /* transparent */
    if (!bitmap->bits) {
        free(line);
        return failInput(gif, bitmap, indexes, data, QXGRAPH_E_MEMORY);
    }

    /* The indexes in storage order. */
    if (wideCodeSize) {
        if (!decodeWideLzw(&in, wideCodeSize, indexes, count)) {
            free(line);
            return failInput(gif, bitmap, indexes, data, QXGRAPH_E_DAMAGED);
        }
    } else {
        for (int y = 0; y < desc->Height; ++y) {
            if (DGifGetLine(gif, line, desc->Width) == GIF_ERROR) {
                free(line);
                return failInput(gif, bitmap, indexes, data, QXGRAPH_E_DAMAGED);
            }
            for (int x = 0; x < desc->Width; ++x)
                indexes[(size_t)y * desc->Width + x] = line[x];
        }
    }
    free(line);

    /* Interlaced pictures store rows in four passes. */
    static const int passStart[4] = {0, 4, 2, 1};
    static const int passStep[4] = {8, 8, 4, 2};
    const int passes = desc->Interlace ? 4 : 1;
    int stored = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc->Interlace ? passStart[pass] : 0;
        const int step = desc->Interlace ? passStep[pass] : 1;
        for (int y = start; y < desc->Height; y += step, ++stored) {
            const long top = (long)desc->Top + y;
            if (top >= h)
                continue;
            const uint16_t *from = indexes + (size_t)stored * desc->Width;
            uint32_t *row = bitmap->bits + (size_t)top * (size_t)w;
            for (int x = 0; x < desc->Width && (long)desc->Left + x < w; ++x) {
                if (from[x] != transparent)
                    row[desc->Left + x] = colourOf(map, from[x]);
            }
        }
    }
    /* The colour tables belong to the decoder: read what is needed first. */
    const int32_t bits = map ? map->BitsPerPixel : 8;
    free(indexes);
    int closeError = 0;
    DGifCloseFile(gif, &closeError);
    free(data);

    if (width)
        *width = bitmap->width;
    if (height)
        *height = bitmap->height;
    if (depth)
        *depth = bits;
    return bitmap;
}

int32_t QxBitmapWidth(QXHBITMAP bitmap) { return bitmap ? bitmap->width : 0; }
int32_t QxBitmapHeight(QXHBITMAP bitmap) { return bitmap ? bitmap->height : 0; }
uint32_t *QxBitmapBits(QXHBITMAP bitmap) { return bitmap ? bitmap->bits : 0; }

void QxBitmapFree(QXHBITMAP bitmap)
{
    if (!bitmap)
        return;
    free(bitmap->bits);
    free(bitmap);
}

int32_t QxGraphLastError(void) { return lastError; }

const char *QxGraphErrorText(int32_t code)
{
    switch (code) {
    case QXGRAPH_OK: return "no error";
    case QXGRAPH_E_OPEN: return "the file cannot be opened";
    case QXGRAPH_E_FORMAT: return "not a GIF file";
    case QXGRAPH_E_DAMAGED: return "the GIF file is damaged or truncated";
    case QXGRAPH_E_NO_IMAGE: return "the GIF file holds no picture";
    case QXGRAPH_E_TOO_LARGE: return "the GIF picture is too large";
    case QXGRAPH_E_MEMORY: return "out of memory";
    }
    return "unknown error";
}
