/* libqxgraph: GIF pictures decoded into bitmap handles.
 *
 * A bitmap handle owns a 32-bit ARGB pixel block (0xAARRGGBB per pixel, not
 * premultiplied, rows top-down, no padding): 0xFF alpha where the picture
 * has colour, 0 where it is transparent or does not cover the screen.  Whoever receives a handle adopts it: it reads
 * the pixels through the accessors and releases the handle exactly once with
 * QxBitmapFree.  A zero handle means "no bitmap".
 */
#ifndef QXGRAPH_H
#define QXGRAPH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QXGRAPH_API __attribute__((visibility("default")))
#else
#define QXGRAPH_API
#endif

typedef struct QxBitmap *QXHBITMAP;

/* Decodes the first picture of a GIF file.
 * dc: the caller's device context; bitmaps are device independent here, so it
 *     is accepted and not used (may be null).
 * width, height: receive the bitmap size (0 on failure); may be null.
 * depth: receives the colour depth of the picture's colour table in bits
 *        (1..8), or 0 on failure; may be null.
 * Returns the bitmap handle, or 0 when the file cannot be opened, is not a
 * GIF, is damaged or truncated, or is too large; QxGraphLastError then tells
 * why. */
QXGRAPH_API QXHBITMAP GIFtoHBitmap(const char *fileName, void *dc,
                                   int32_t *width, int32_t *height,
                                   int32_t *depth);

QXGRAPH_API int32_t QxBitmapWidth(QXHBITMAP bitmap);
QXGRAPH_API int32_t QxBitmapHeight(QXHBITMAP bitmap);
/* Pixels, width * height values; stays valid until the handle is freed. */
QXGRAPH_API uint32_t *QxBitmapBits(QXHBITMAP bitmap);
QXGRAPH_API void QxBitmapFree(QXHBITMAP bitmap);

/* Why the last GIFtoHBitmap call of this thread returned 0. */
enum {
    QXGRAPH_OK = 0,
    QXGRAPH_E_OPEN = 1,      /* the file cannot be opened */
    QXGRAPH_E_FORMAT = 2,    /* not a GIF file */
    QXGRAPH_E_DAMAGED = 3,   /* a block is damaged or the file ends early */
    QXGRAPH_E_NO_IMAGE = 4,  /* the file holds no picture */
    QXGRAPH_E_TOO_LARGE = 5, /* the picture is larger than the library accepts */
    QXGRAPH_E_MEMORY = 6
};
QXGRAPH_API int32_t QxGraphLastError(void);
/* A short English text for a QxGraphLastError code. */
QXGRAPH_API const char *QxGraphErrorText(int32_t code);

/* Largest number of pixels a decoded picture may have. */
#define QXGRAPH_MAX_PIXELS (64L * 1024 * 1024)

#ifdef __cplusplus
}
#endif

#endif
