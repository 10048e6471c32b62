/* libqxgraph: GIF decoding on giflib.  Only the first picture of a file is
 * decoded, composed on the logical screen: pixels the picture does not cover,
 * and transparent ones, take the screen's background colour. */
#include "qxgraph.h"

#include <gif_lib.h>
#include <stdlib.h>
#include <string.h>

struct QxBitmap {
    int32_t width;
    int32_t height;
    uint32_t *bits;
};

static _Thread_local int32_t lastError = QXGRAPH_OK;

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

    int error = 0;
    GifFileType *gif = DGifOpenFileName(fileName, &error);
    if (!gif)
        return fail(0, 0, 0, error == D_GIF_ERR_OPEN_FAILED ? QXGRAPH_E_OPEN
                             : error == D_GIF_ERR_NOT_GIF_FILE ? QXGRAPH_E_FORMAT
                                                               : QXGRAPH_E_DAMAGED);

    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return fail(gif, 0, 0, QXGRAPH_E_DAMAGED);
        if (type == TERMINATE_RECORD_TYPE)
            return fail(gif, 0, 0, QXGRAPH_E_NO_IMAGE);
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = 0;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return fail(gif, 0, 0, QXGRAPH_E_DAMAGED);
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return fail(gif, 0, 0, QXGRAPH_E_DAMAGED);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return fail(gif, 0, 0, QXGRAPH_E_DAMAGED);
        break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return fail(gif, 0, 0, QXGRAPH_E_DAMAGED);

    const GifImageDesc *desc = &gif->Image;
    if (desc->Width <= 0 || desc->Height <= 0 || desc->Left < 0 || desc->Top < 0)
        return fail(gif, 0, 0, QXGRAPH_E_DAMAGED);
    /* A screen smaller than its picture is widened to hold it. */
    long w = gif->SWidth, h = gif->SHeight;
    if (w < (long)desc->Left + desc->Width)
        w = (long)desc->Left + desc->Width;
    if (h < (long)desc->Top + desc->Height)
        h = (long)desc->Top + desc->Height;
    if (w * h > QXGRAPH_MAX_PIXELS)
        return fail(gif, 0, 0, QXGRAPH_E_TOO_LARGE);

    const ColorMapObject *map = desc->ColorMap ? desc->ColorMap : gif->SColorMap;
    struct QxBitmap *bitmap = calloc(1, sizeof *bitmap);
    GifPixelType *line = malloc((size_t)desc->Width);
    if (!bitmap || !line)
        return fail(gif, bitmap, line, QXGRAPH_E_MEMORY);
    bitmap->width = (int32_t)w;
    bitmap->height = (int32_t)h;
    bitmap->bits = malloc((size_t)w * (size_t)h * sizeof(uint32_t));
    if (!bitmap->bits)
        return fail(gif, bitmap, line, QXGRAPH_E_MEMORY);

    const uint32_t background = gif->SColorMap
        ? colourOf(gif->SColorMap, gif->SBackGroundColor) : 0xFFFFFFFFu;
    for (long i = 0; i < w * h; ++i)
        bitmap->bits[i] = background;

    /* Interlaced pictures store rows in four passes. */
    static const int passStart[4] = {0, 4, 2, 1};
    static const int passStep[4] = {8, 8, 4, 2};
    const int passes = desc->Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc->Interlace ? passStart[pass] : 0;
        const int step = desc->Interlace ? passStep[pass] : 1;
        for (int y = start; y < desc->Height; y += step) {
            if (DGifGetLine(gif, line, desc->Width) == GIF_ERROR)
                return fail(gif, bitmap, line, QXGRAPH_E_DAMAGED);
            uint32_t *row = bitmap->bits + (size_t)(desc->Top + y) * (size_t)w + desc->Left;
            for (int x = 0; x < desc->Width; ++x) {
                if (line[x] != transparent)
                    row[x] = colourOf(map, line[x]);
            }
        }
    }
    /* The colour tables belong to the decoder: read what is needed first. */
    const int32_t bits = map ? map->BitsPerPixel : 8;
    free(line);
    int closeError = 0;
    DGifCloseFile(gif, &closeError);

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
