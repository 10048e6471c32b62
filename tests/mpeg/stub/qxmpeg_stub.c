/* A stand-in decoder library for the player's failure paths that the real
 * libqxmpeg cannot be made to take (a failing init, a failing close, a
 * missing entry point). stub_fail(entry, code) makes the named entry report
 * `code` through LastError; "init" also makes init return false. */
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static char g_failEntry[32];
static int32_t g_failCode;
static int32_t g_lastError;
static int32_t g_calls;

EXPORT void stub_fail(const char* entry, int32_t code)
{
    strncpy(g_failEntry, entry ? entry : "", sizeof g_failEntry - 1);
    g_failCode = code;
}

EXPORT int32_t stub_calls(void) { return g_calls; }

static void enter(const char* entry)
{
    ++g_calls;
    g_lastError = strcmp(entry, g_failEntry) == 0 ? g_failCode : 0;
}

EXPORT int32_t init(void)
{
    enter("init");
    return g_lastError == 0;
}
EXPORT void deinit(void) {}
EXPORT void Open(const char* f, int32_t s, void* a, void* b, void* c, void* d, void* e, void* g, void* u)
{
    (void)f; (void)s; (void)a; (void)b; (void)c; (void)d; (void)e; (void)g; (void)u;
    enter("Open");
}
EXPORT void Pause(int32_t flag) { (void)flag; enter("Pause"); }
EXPORT void Restart(void) { enter("Restart"); }
EXPORT void Stop(void) { enter("Stop"); }
EXPORT void SetPriority(int32_t code) { (void)code; enter("SetPriority"); }
EXPORT void SetOutputDevice(int32_t d, const char* f) { (void)d; (void)f; enter("SetOutputDevice"); }
EXPORT int32_t Play(int32_t s, int32_t e, uint8_t* flag)
{
    (void)s; (void)e; (void)flag;
    enter("Play");
    return g_lastError != 0;
}
EXPORT void Close(void) { enter("Close"); }
EXPORT int32_t GetFrequency(void) { enter("GetFrequency"); return 44100; }
EXPORT int32_t GetBitrate(void) { enter("GetBitrate"); return 128000; }
EXPORT int32_t GetLayer(void) { enter("GetLayer"); return 3; }
EXPORT int32_t GetPlayerMode(void) { enter("GetPlayerMode"); return 0; }
EXPORT int32_t GetCurrentPos(void) { enter("GetCurrentPos"); return 0; }
EXPORT int32_t GetLength(void) { enter("GetLength"); return 1000; }
EXPORT void ResetPlayerMode(void) { enter("ResetPlayerMode"); }
#ifndef STUB_WITHOUT_SEEK
EXPORT void Seek(int32_t pos) { (void)pos; enter("Seek"); }
#endif
EXPORT int32_t LastError(void) { return g_lastError; }
