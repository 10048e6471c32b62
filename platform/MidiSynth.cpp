/*
 * Reads standard MIDI files for their timing and plays them through FluidSynth. readMidiFile walks
 * the tracks in ticks, gathers one tempo map for all of them, and only then converts notes and
 * length to milliseconds. TMidiSynth needs a sound font before start, which uses the same reading
 * to refuse bad files and to turn a start time into ticks. After that each render call both
 * produces samples and moves the player forward, so nothing advances between calls.
 */
#include "MidiSynth.h"

#include <QFileInfo>
#include <QtGlobal>

#include <fluidsynth.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// A cursor over big-endian MIDI data. Once a read runs short, ok stays false, so a caller may do
// several reads and test it once.
struct Reader {
    const unsigned char* p;
    const unsigned char* end;
    bool ok = true;
    uint32_t be(int n) {
        // Moving to the end on a short read makes loops that compare p with end stop as well.
        if (end - p < n) {
            ok = false;
            p = end;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | *p++;
        return v;
    }
    // A variable-length number: seven bits a byte, high bit set while more follow, four bytes at
    // most. 0x81 0x48 gives 1 * 128 + 72 = 200.
    uint32_t var() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) {
                ok = false;
                return v;
            }
            const unsigned char c = *p++;
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        return v;
    }
};

// A note still in ticks. It cannot be converted while tracks are being read, since a later track
// may add tempo changes.
struct RawNote {
    int64_t startTick, endTick;
    int key, channel;
};

}  // namespace

// Adds up the stretches between tempo changes, each at its own tempo, starting from MIDI's default
// of 500000 microseconds a quarter. With division 480 and a change to 250000 at tick 480, tick 960
// lies at 500 + 250 = 750 ms.
int64_t TMidiFileInfo::ticksToMs(int64_t tick) const {
    if (division <= 0) return 0;
    double us = 0;
    int64_t lastTick = 0, usPerQ = 500000;
    for (const auto& [t, v] : tempo) {
        if (t >= tick) break;
        us += double(t - lastTick) * double(usPerQ) / division;
        lastTick = t;
        usPerQ = v;
    }
    us += double(tick - lastTick) * double(usPerQ) / division;
    return int64_t(us / 1000.0 + 0.5);
}

// The reverse walk: stops at the stretch that holds the wanted time and divides the rest by its
// tempo. In the example of ticksToMs, 750 ms passes tick 480 at 500 ms and adds 250 ms * 480 / 250
// = 480 ticks, giving 960. The division relies on the map holding no zero tempo, which
// readMidiFile sees to.
int64_t TMidiFileInfo::msToTicks(int64_t ms) const {
    if (division <= 0 || ms <= 0) return 0;
    const double wanted = double(ms) * 1000.0;
    double us = 0;
    int64_t lastTick = 0, usPerQ = 500000;
    for (const auto& [t, v] : tempo) {
        const double span = double(t - lastTick) * double(usPerQ) / division;
        if (us + span >= wanted) break;
        us += span;
        lastTick = t;
        usPerQ = v;
    }
    return lastTick + int64_t((wanted - us) * division / double(usPerQ));
}

TMidiFileInfo readMidiFile(const QByteArray& bytes) {
    TMidiFileInfo info;
    Reader r{reinterpret_cast<const unsigned char*>(bytes.constData()),
             reinterpret_cast<const unsigned char*>(bytes.constData()) + bytes.size()};
    if (bytes.size() < 14 || std::memcmp(bytes.constData(), "MThd", 4) != 0) {
        info.error = QStringLiteral("not a standard MIDI file (no \"MThd\" header)");
        return info;
    }
    r.p += 4;
    const uint32_t headLen = r.be(4);
    info.format = int(r.be(2));
    info.tracks = int(r.be(2));
    const uint32_t division = r.be(2);
    if (!r.ok || headLen < 6) {
        info.error = QStringLiteral("the MIDI header is damaged");
        return info;
    }
    // A set high bit marks SMPTE frames instead of ticks per quarter note, which the tempo
    // arithmetic cannot express.
    if (division & 0x8000) {
        info.error = QStringLiteral("SMPTE timing is not supported");
        return info;
    }
    if (division == 0) {
        info.error = QStringLiteral("the MIDI header gives 0 ticks per quarter note");
        return info;
    }
    info.division = int(division);
    r.p += headLen - 6;
    // Shared by all tracks and sorted by tick, as both conversions need it. Of two changes at one
    // tick, the one read last stays.
    std::map<int64_t, int64_t> tempo;
    std::vector<RawNote> notes;
    for (int t = 0; t < info.tracks && r.p < r.end; ++t) {
        if (r.end - r.p < 8) break;
        const bool isTrack = std::memcmp(r.p, "MTrk", 4) == 0;
        r.p += 4;
        const uint32_t len = r.be(4);
        // A length beyond the data is cut to what is there, so a truncated file still yields the
        // notes it holds.
        const unsigned char* trackEnd = r.p + std::min<int64_t>(len, r.end - r.p);
        if (!isTrack) {
            r.p = trackEnd;
            // Chunks of other kinds are skipped and do not count towards the number of tracks in
            // the header.
            --t;
            continue;
        }
        Reader tr{r.p, trackEnd};
        int64_t tick = 0;
        unsigned char status = 0;
        std::map<int, int64_t> open;  // channel * 128 + key -> start tick
        while (tr.p < tr.end && tr.ok) {
            tick += tr.var();
            if (!tr.ok) break;
            unsigned char b = *tr.p;
            // A byte without the high bit is already data of the previous status (running status),
            // so it is left unread for the code below.
            if (b & 0x80) {
                status = b;
                ++tr.p;
            } else if (!(status & 0x80)) {
                break;  // data byte without a running status
            }
            if (status == 0xFF) {
                const uint32_t type = tr.be(1);
                const uint32_t mlen = tr.var();
                if (!tr.ok || tr.end - tr.p < int64_t(mlen)) break;
                // The tempo is three bytes, high one first: 07 A1 20 is 500000 microseconds a
                // quarter.
                if (type == 0x51 && mlen == 3) tempo[tick] = (tr.p[0] << 16) | (tr.p[1] << 8) | tr.p[2];
                tr.p += mlen;
                // Meta and system exclusive events end running status; a data byte straight after
                // one stops the track.
                status = 0;
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                const uint32_t slen = tr.var();
                if (!tr.ok || tr.end - tr.p < int64_t(slen)) break;
                tr.p += slen;
                status = 0;
            } else {
                const int kind = status & 0xF0, ch = status & 0x0F;
                // Program change and channel pressure carry one data byte, the other channel
                // messages two. A wrong count here would shift every later event.
                const int n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                if (tr.end - tr.p < n) break;
                const int d1 = tr.p[0], d2 = n > 1 ? tr.p[1] : 0;
                tr.p += n;
                // One number for channel and key: channel 9, key 60 gives 1212, and the loop after
                // the track splits it again by / and % 128.
                const int slot = ch * 128 + (d1 & 0x7F);
                // A note-on with velocity 0 is a release and goes to the branch below. A release
                // without an open note is ignored.
                if (kind == 0x90 && d2 > 0) {
                    open[slot] = tick;
                } else if (kind == 0x80 || kind == 0x90) {
                    auto it = open.find(slot);
                    if (it != open.end()) {
                        notes.push_back({it->second, tick, d1 & 0x7F, ch});
                        open.erase(it);
                    }
                }
            }
        }
        // Notes never released end at the last tick the track reached.
        for (const auto& [slot, start] : open) notes.push_back({start, tick, slot % 128, slot / 128});
        info.totalTicks = std::max(info.totalTicks, tick);
        r.p = trackEnd;
    }
    // From here on the map is complete. It must be copied before the first ticksToMs call, which
    // reads info.tempo and info.division.
    for (const auto& kv : tempo)
        if (kv.second > 0) info.tempo.push_back(kv);
    info.lengthMs = info.ticksToMs(info.totalTicks);
    for (const RawNote& n : notes)
        info.notes.push_back({info.ticksToMs(n.startTick), info.ticksToMs(n.endTick), n.key, n.channel});
    info.ok = true;
    return info;
}

// ---------------------------------------------------------------- synthesizer

TMidiSynth::TMidiSynth() {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    m_settings = new_fluid_settings();
    fluid_settings_setnum(m_settings, "synth.sample-rate", kSampleRate);
    // The player advances with the samples rendered, not with the wall clock:
    // the audio output pulls, and the music keeps its place through pauses.
    fluid_settings_setstr(m_settings, "player.timing-source", "sample");
    // Samples are read from the font when a preset first sounds, so loading
    // the 140 MB General MIDI font does not read all of it.
    fluid_settings_setint(m_settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
    // FluidSynth's own gain (0.2) leaves a full-velocity chord of the General
    // MIDI font near -17 dBFS, far below a wave or MP3; 0.7 brings it near -6.
    fluid_settings_setnum(m_settings, "synth.gain", kGain);
    // The synthesizer takes its settings when it is created, so they are all made before this. If
    // creation fails, loadSoundFont reports it.
    m_synth = new_fluid_synth(m_settings);
}

TMidiSynth::~TMidiSynth() {
    // The player goes first, then the synthesizer it plays on, then the settings that one was
    // built from.
    stop();
    if (m_synth) delete_fluid_synth(m_synth);
    if (m_settings) delete_fluid_settings(m_settings);
}

QString TMidiSynth::defaultSoundFont() {
    const QString env = qEnvironmentVariable("KALVOR_SOUNDFONT");
    if (!env.isEmpty()) return env;
    for (const char* f : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (QFileInfo(QString::fromLatin1(f)).isFile()) return QString::fromLatin1(f);
    return {};
}

bool TMidiSynth::loadSoundFont(const QString& file, QString* error) {
    if (m_fontId >= 0 && file == m_fontFile) return true;
    if (!m_synth) {
        if (error) *error = QStringLiteral("the synthesizer cannot be created");
        return false;
    }
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        if (error) *error = QStringLiteral("no General MIDI sound font is installed (fluid-soundfont-gm)");
        return false;
    }
    // The old font is dropped before the new one is tried. If that fails, m_fontId stays -1, so
    // start refuses and the shortcut at the top cannot match the old file name.
    if (m_fontId >= 0) {
        fluid_synth_sfunload(m_synth, m_fontId, 1);
        m_fontId = -1;
    }
    const int id = fluid_synth_sfload(m_synth, QFile::encodeName(file).constData(), 1);
    if (id == FLUID_FAILED) {
        if (error) *error = QStringLiteral("the sound font %1 cannot be loaded").arg(file);
        return false;
    }
    m_fontId = id;
    m_fontFile = file;
    return true;
}

bool TMidiSynth::start(const QByteArray& midi, int64_t fromMs, QString* error) {
    // Comes before the checks, so the previous file stops even when the new one is refused.
    stop();
    if (m_fontId < 0) {
        if (error) *error = QStringLiteral("no sound font is loaded");
        return false;
    }
    const TMidiFileInfo info = readMidiFile(midi);
    if (!info.ok) {
        if (error) *error = info.error;
        return false;
    }
    m_player = new_fluid_player(m_synth);
    if (!m_player || fluid_player_add_mem(m_player, midi.constData(), size_t(midi.size())) != FLUID_OK ||
        fluid_player_play(m_player) != FLUID_OK) {
        if (error) *error = QStringLiteral("the synthesizer does not take the MIDI file");
        stop();
        return false;
    }
    // The player seeks in ticks, so the time goes through the file's own tempo map.
    if (fromMs > 0) fluid_player_seek(m_player, int(info.msToTicks(fromMs)));
    return true;
}

// May be called at any time, also with nothing playing. The loaded font stays.
void TMidiSynth::stop() {
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
        m_player = nullptr;
    }
    // Without the player no releases would arrive, so sounding voices are cut on all channels
    // (-1). The reset keeps programs and controllers of this file from colouring the next.
    if (m_synth) {
        fluid_synth_all_sounds_off(m_synth, -1);
        fluid_synth_system_reset(m_synth);
    }
}

bool TMidiSynth::done() const {
    return !m_player || fluid_player_get_status(m_player) == FLUID_PLAYER_DONE;
}

void TMidiSynth::render(int16_t* out, int frames) {
    if (!m_synth || frames <= 0) return;
    // Left and right go into one buffer, starting at 0 and 1 and each stepping by 2, so `out` must
    // hold 2 * frames samples: 3 frames fill 6, as L R L R L R.
    fluid_synth_write_s16(m_synth, frames, out, 0, 2, out, 1, 2);
}
