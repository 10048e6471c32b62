// MIDI sounds for the media player layer: what a standard MIDI file holds
// (its tempo map, length and notes) and a FluidSynth synthesizer that renders
// it with a General MIDI sound font into 16-bit stereo samples, pulled by the
// audio output like any other stream.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TMidiNote {
    int64_t startMs = 0;
    int64_t endMs = 0;
    int key = 0;      // 0..127
    int channel = 0;  // 0..15
};

// A standard MIDI file read for its timing: every track's events walked with
// the tempo changes of all tracks. Only "MThd" with ticks-per-quarter timing
// is accepted (SMPTE timing is refused with a reason).
struct TMidiFileInfo {
    bool ok = false;
    QString error;
    int format = 0;
    int tracks = 0;
    int division = 0;        // ticks per quarter note
    int64_t totalTicks = 0;  // last event of the longest track
    int64_t lengthMs = 0;
    std::vector<std::pair<int64_t, int64_t>> tempo;  // (tick, microseconds per quarter), sorted
    std::vector<TMidiNote> notes;

    int64_t ticksToMs(int64_t tick) const;
    int64_t msToTicks(int64_t ms) const;
};

TMidiFileInfo readMidiFile(const QByteArray& bytes);

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;

// One FluidSynth synthesizer, its sound font loaded once and kept; a file is
// played by a fluid player that the rendering itself drives (sample timing),
// so what is heard is exactly what has been rendered.
class TMidiSynth {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr double kGain = 0.7;

    TMidiSynth();
    ~TMidiSynth();
    TMidiSynth(const TMidiSynth&) = delete;
    TMidiSynth& operator=(const TMidiSynth&) = delete;

    // KALVOR_SOUNDFONT when set, else Debian's General MIDI sound font
    // (the "default-GM.sf2" alternative, then FluidR3_GM.sf2); empty when none.
    static QString defaultSoundFont();

    bool fontLoaded() const { return m_fontId >= 0; }
    QString fontFile() const { return m_fontFile; }
    // Loads the font unless this one is loaded already.
    bool loadSoundFont(const QString& file, QString* error);

    // Starts `midi` at `fromMs`; the previous file stops.
    bool start(const QByteArray& midi, int64_t fromMs, QString* error);
    // Silences every voice and drops the file.
    void stop();
    bool active() const { return m_player != nullptr; }
    // The file has reached its end (or nothing plays).
    bool done() const;
    // Renders `frames` stereo frames; silence once the file is done.
    void render(int16_t* out, int frames);

private:
    _fluid_hashtable_t* m_settings = nullptr;
    _fluid_synth_t* m_synth = nullptr;
    _fluid_player_t* m_player = nullptr;
    int m_fontId = -1;
    QString m_fontFile;
};
