/* libqxmpeg: MPEG audio playback behind a small C interface.
 *
 * One stream at a time per process. Calls are made from one controlling
 * thread; decoding and sound output run on a playback thread that Play starts.
 * Every entry point except init and deinit sets the code that LastError
 * returns: 0 for success, otherwise one of the QXMPEG_E* codes.
 *
 * Integers are signed 32-bit; a flag is a 32-bit value of which only the low
 * byte counts. Positions, lengths and the Play range are in milliseconds.
 */
#ifndef QXMPEG_H
#define QXMPEG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QXMPEG_ENONE = 0,
    QXMPEG_EDECODER = 1,     /* internal decoder error */
    QXMPEG_EMODE = 2,        /* call not allowed in the current mode */
    QXMPEG_ESTREAM = 3,      /* input missing, unreadable or not MPEG audio */
    QXMPEG_ENOSEEK = 4,      /* the input stream cannot be positioned */
    QXMPEG_EOUTPUT = 5       /* output device or file failed */
};

/* Output device codes for SetOutputDevice. */
enum {
    QXMPEG_DEVICE_DEFAULT = 0, /* the default audio output */
    QXMPEG_DEVICE_PCMFILE = 2  /* raw signed 16-bit little-endian interleaved PCM
                                  at the stream's own rate and channel count */
};

/* Player modes reported by GetPlayerMode. */
enum {
    QXMPEG_MODE_CLOSED = 0,
    QXMPEG_MODE_OPENED = 1,  /* open, not playing (never played, stopped or ended) */
    QXMPEG_MODE_PLAYING = 2,
    QXMPEG_MODE_PAUSED = 3
};

/* Stream callbacks for stream mode (Open with stream flag 1). All run with
 * the user data given to Open as first argument. open and the first reads run
 * inside Open; later reads and seeks run on the playback thread.
 *   open:    set *nonSeekable to 1 when the source cannot be positioned, and
 *            *context to whatever the other callbacks need.
 *   restart: bring a non-seekable source back to its start; *ok = 1 on success.
 *   read:    copy up to `wanted` bytes into buffer; *got = bytes copied
 *            (0 at the end); *ok = 0 on a read error.
 *   seek:    move by `distance` from the start (0), the current place (1) or
 *            the end (2); *result = the new offset from the start, or -1.
 *   size:    *size = total bytes of the source, or -1 when unknown. */
typedef void (*qxmpeg_open_cb)(void* user, int32_t* nonSeekable, void** context);
typedef void (*qxmpeg_close_cb)(void* user, void* context);
typedef void (*qxmpeg_restart_cb)(void* user, void* context, int32_t* ok);
typedef void (*qxmpeg_read_cb)(void* user, void* context, void* buffer, int32_t wanted,
                               int32_t* got, int32_t* ok);
typedef void (*qxmpeg_seek_cb)(void* user, void* context, int32_t distance, int32_t moveMethod,
                               int32_t* result);
typedef void (*qxmpeg_size_cb)(void* user, void* context, int32_t* size);

/* Prepares the library; non-zero on success. */
int32_t init(void);
/* Closes any stream and releases the decoder. */
void deinit(void);

/* Opens a file by name (streamFlag 0; the callbacks and user data are ignored)
 * or a stream through the callbacks (streamFlag 1; fileName is ignored).
 * An open stream is closed first. */
void Open(const char* fileName, int32_t streamFlag, qxmpeg_open_cb openCb,
          qxmpeg_close_cb closeCb, qxmpeg_restart_cb restartCb, qxmpeg_read_cb readCb,
          qxmpeg_seek_cb seekCb, qxmpeg_size_cb sizeCb, void* user);

/* flag 0 pauses, 1 resumes. Only while playing. */
void Pause(int32_t flag);
/* Ends playback and puts the stream back at its start. */
void Restart(void);
/* Ends playback; the stream stays open where it was. */
void Stop(void);
/* Thread priority of the playback thread: -15 idle, -2 lowest, -1 below normal,
 * 0 normal, 1 above normal, 2 highest, 15 time critical. Applied as far as the
 * process is allowed to; a running playback thread changes at once. */
void SetPriority(int32_t code);
/* Chooses where Play sends the sound; fileName is used for the PCM file. */
void SetOutputDevice(int32_t device, const char* fileName);
/* Plays from start to end (milliseconds; end 0 = to the end of the stream)
 * and returns at once with 0, or non-zero on failure. Start 0 plays on from
 * where the stream stands: its start after Open, Restart, ResetPlayerMode or
 * a playback that reached its end; the place of a Seek or a Stop. The byte at endFlag is
 * cleared here and set to 1 when playback has reached its end; the library
 * never touches it after Close, Stop, Restart, ResetPlayerMode or deinit.
 * A failure on the playback thread (output lost, damaged data) also ends
 * playback and sets the byte; the next GetCurrentPos reports its code. */
int32_t Play(int32_t start, int32_t end, uint8_t* endFlag);
/* Ends playback and closes the stream. */
void Close(void);

int32_t GetFrequency(void);   /* sampling rate in Hz */
int32_t GetBitrate(void);     /* bits per second (the average for variable rates) */
int32_t GetLayer(void);       /* MPEG audio layer 1, 2 or 3 */
int32_t GetPlayerMode(void);  /* QXMPEG_MODE_* */
int32_t GetCurrentPos(void);  /* milliseconds from the start of the stream */
int32_t GetLength(void);      /* milliseconds; 0 when it cannot be known */
/* Stops playback and clears a pause; the stream stays open at its start. */
void ResetPlayerMode(void);
/* Positions a stream that is not playing, in milliseconds. */
void Seek(int32_t position);
/* Code of the last call: 0 or one of QXMPEG_E*. */
int32_t LastError(void);

/* Loudness of what is played, 0 (silent) to 100 (as decoded); a playing
 * stream changes within one block. Not part of the bound set: callers look
 * it up and do without it when it is missing. */
void SetVolume(int32_t percent);
/* Output modules tried, in order, for the audio device (device code 0):
 * a sound server first, then the sound card. Only these are tried: the
 * module probe of libout123 can crash inside a library it tries when no
 * sound server runs. */
#define QXMPEG_DEVICE_MODULES "pulse,alsa"

#ifdef __cplusplus
}
#endif

#endif
