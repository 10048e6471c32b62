// Costs of the player window, each against a reference measured in the same
// run (best of several rounds, warm file cache for both sides):
//   1. a 6000 x 4000 JPEG shown in the player (PlayCard: load, place, show)
//      against a plain full decode of the same file with libjpeg-turbo;
//   2. the sound picture of a 10-minute 44.1 kHz 16-bit stereo wave file
//      (header, samples, drawing) against reading the file once;
//   3. a 10 MB text shown in the player (with line breaks, and as one line
//      without any) against reading the file once;
//   4. a MIDI file's first audio after Play, once the synthesizer has its
//      sound font (the font's load time is reported on its own);
//   0. first, a 12000 x 9000 (108-megapixel) JPEG loaded and fitted as the
//      player shows it on a 1920 x 1080 screen, in a process of its own so
//      that its peak memory is its own, against djpeg -scale 1/4 of the file.
// Usage: player_bench [--rounds N]
#include "AppContext.h"
#include "BenchPhotos.h"
#include "BenchSupport.h"
#include "MPEGTestSupport.h"
#include "MidiSynth.h"
#include "PictureLoader.h"
#include "PlayerEngines.h"
#include "TFormPlayer.h"
#include "TMediaPlayer.h"
#include "TmWave.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <jpeglib.h>
#include <vector>

namespace {

// Error state for one decode. `mgr` must stay the first member, because the error handler gets
// only the `jpeg_error_mgr` pointer and casts it back to the whole struct to reach `jump`.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// The reference: the whole picture decoded to RGB rows, nothing else.
bool plainDecode(const QString& file) {
    FILE* f = fopen(QFile::encodeName(file).constData(), "rb");
    if (!f) return false;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // libjpeg's standard `error_exit` ends the process and a replacement must not return to the
    // library, so this one jumps back to the `setjmp` below, which then yields 1.
    err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(f);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Goes between reading the header, which sets a default output colour space, and starting the
    // decompression, which fixes the output format.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // `output_width` and `output_height` are valid only once decompression has started. Three
    // bytes a pixel make 6000 * 4000 * 3 = 72,000,000 bytes for the test picture.
    std::vector<unsigned char> pixels(size_t(cinfo.output_width) * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        // Advances `output_scanline`, which both ends the loop and places the next row in the
        // buffer.
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return true;
}

// Reads the file through in 1 MiB blocks and returns the bytes read, or -1 if it cannot be opened.
// The loop stops at the end of the file as well as on a read error.
qint64 readOnce(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    std::vector<char> buffer(1 << 20);
    qint64 total = 0, n;
    while ((n = f.read(buffer.data(), qint64(buffer.size()))) > 0) total += n;
    return total;
}

// Runs `f` `rounds` times and returns the shortest run in milliseconds. `rounds` must be at least
// 1, or the starting value 1e300 comes back; the argument check in `main` ensures this.
template <typename F>
double best(int rounds, F&& f) {
    double b = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        b = std::min(b, t.nsecsElapsed() / 1e6);
    }
    return b;
}

// Runs `work` in a child process and waits for it; its exit status.
template <typename F>
int inChild(F&& work) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int rc = work();
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// 0. The 108-megapixel photograph fitted to a 1920 x 1080 screen.
void hugePhoto(const QString& root, int rounds) {
    const QString jpg = root + "huge.jpg";
    if (inChild([&] {
            QString error;
            return writeJpeg(bench::photo(12000, 9000, 5), jpg, 90, &error) ? 0 : 1;
        }) != 0) {
        std::printf("108 MP JPEG: cannot make the file\n");
        return;
    }
    const QString djpeg = QStringLiteral("djpeg -scale 1/4 '%1' > /dev/null").arg(jpg);
    double ref = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (std::system(djpeg.toLocal8Bit().constData()) != 0) {
            std::printf("108 MP JPEG: djpeg failed\n");
            return;
        }
        ref = std::min(ref, t.nsecsElapsed() / 1e6);
    }
    // djpeg's own peak: run once more from a child of its own, whose
    // children are djpeg alone.
    long djpegPeak = 0;
    int pipeFds[2];
    if (pipe(pipeFds) == 0) {
        inChild([&] {
            close(pipeFds[0]);
            if (std::system(djpeg.toLocal8Bit().constData()) != 0) return 1;
            rusage children{};
            getrusage(RUSAGE_CHILDREN, &children);
            const long peak = children.ru_maxrss;
            return write(pipeFds[1], &peak, sizeof peak) == sizeof peak ? 0 : 1;
        });
        close(pipeFds[1]);
        if (read(pipeFds[0], &djpegPeak, sizeof djpegPeak) != sizeof djpegPeak) djpegPeak = 0;
        close(pipeFds[0]);
    }
    inChild([&] {
        // What the player does on a 1920 x 1080 screen: the room, the
        // decode at the scale the fit needs, the smooth scaling to the fit.
        const QSize room = pictureRoom(QSize(1920, 1080), QMargins());
        const long before = bench::peakKiB();
        QSize shown;
        const double ms = best(rounds, [&] {
            std::unique_ptr<QImage> bitmap;
            if (!LoadPicture(bitmap, jpg, nullptr, nullptr, {}, room - QSize(25, 65)) || !bitmap) std::exit(1);
            shown = shownPictureSize(QSize(12000, 9000), room, true);
            const QImage fitted = bitmap->scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (fitted.isNull()) std::exit(1);
        });
        std::printf("JPEG 12000x9000 fitted to 1920x1080 (shown %dx%d): %.1f ms; djpeg -scale 1/4: %.1f ms; "
                    "ratio %.2f (target <= 1.50)\n",
                    shown.width(), shown.height(), ms, ref, ms / ref);
        std::printf("  peak memory: %.1f MB (process before the picture %.1f MB; djpeg %.1f MB; target <= 300 MB)\n",
                    bench::peakKiB() / 1024.0, before / 1024.0, djpegPeak / 1024.0);
        return 0;
    });
}

// The low `n` bytes of `v`, least significant first, as RIFF headers need them: 44100 is 0xAC44,
// so le(44100, 4) gives 44 AC 00 00. `n` may be at most 4, the width of `v`.
QByteArray le(quint32 v, int n) {
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h") {
            std::printf("usage: player_bench [--rounds N]\n"
                        "  --rounds N  rounds of each measurement, the best counts (default 5)\n"
                        "Prints the player's costs beside a plain decode or read of the same file.\n");
            return 0;
        }
        if (a == "--rounds" && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            rounds = atoi(argv[++i]);
            continue;
        }
        std::fprintf(stderr, "player_bench: unknown argument \"%s\" (see --help)\n", argv[i]);
        return 2;
    }
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    // Before anything else takes memory in this process.
    hugePhoto(root, rounds);
    QApplication app(argc, argv);

    AppContext::Origin o;
    o.programDir = root + "bin";
    o.systemConfigFile = root + "none.ini";
    o.userSettingsFile = root + "settings.ini";
    o.useEnvironment = false;
    AppContext context(o);

    // 1. JPEG.
    {
        QImage big(6000, 4000, QImage::Format_RGB32);
        QPainter p(&big);
        QLinearGradient g(0, 0, 6000, 4000);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(0.5, Qt::yellow);
        g.setColorAt(1, Qt::darkRed);
        p.fillRect(big.rect(), g);
        for (int i = 0; i < 400; ++i) p.fillRect((i * 7919) % 5900, (i * 104729) % 3900, 80, 60, QColor::fromHsv(i % 360, 200, 220));
        p.end();
        const QString jpg = root + "big.jpg";
        big.save(jpg, "JPEG", 90);
        TFormPlayer player(context, nullptr, nullptr);
        const double ref = best(rounds, [&] { plainDecode(jpg); });
        const double shown = best(rounds, [&] {
            player.PlayCard("PA0010001", "big", jpg);
            QCoreApplication::processEvents();
        });
        const QSize screen = player.screen() ? player.screen()->geometry().size() : QSize();
        std::printf("JPEG 6000x4000 shown in the player (screen %dx%d): %.1f ms; plain libjpeg decode: %.1f ms; "
                    "ratio %.2f (target <= 1.30)\n",
                    screen.width(), screen.height(), shown, ref, shown / ref);
    }

    // 2. Wave picture of 10 minutes of 44.1 kHz 16-bit stereo.
    {
        const QString wav = root + "long.wav";
        const quint32 frames = 44100u * 600u;
        QFile f(wav);
        f.open(QIODevice::WriteOnly);
        f.write("RIFF" + le(36 + frames * 4, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) +
                le(44100 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(frames * 4, 4));
        std::vector<qint16> block(2 * 44100);
        for (size_t i = 0; i < block.size(); ++i) block[i] = qint16((i * 37) % 20000 - 10000);
        for (int s = 0; s < 600; ++s) f.write(reinterpret_cast<const char*>(block.data()), qint64(block.size() * 2));
        f.close();
        readOnce(wav);  // warm the cache for both sides
        QImage canvas(600 - 2, 200 - 24, QImage::Format_RGB32);
        const double ref = best(rounds, [&] { readOnce(wav); });
        const double pic = best(rounds, [&] {
            TmWave w;
            w.SetFileName(wav);
            w.LoadHeader();
            QPainter p(&canvas);
            drawWavePicture(w, p, canvas.rect(), false);
        });
        std::printf("Wave picture, 10 min 44.1 kHz stereo (%.0f MB): %.2f ms; reading the file once: %.2f ms; ratio %.3f (target <= 1.0)\n",
                    frames * 4 / 1e6, pic, ref, pic / ref);
    }

    // 3. A 10 MB text, in lines of about 60 characters and as one line.
    {
        QByteArray words;
        for (int i = 0; words.size() < 10 * 1000 * 1000; ++i)
            words += QByteArray("sz\xf6veg ") + QByteArray::number(i) + ((i % 8 == 7) ? "\r\n" : " ");
        QByteArray oneLine = words;
        oneLine.replace("\r\n", " ");
        TFormPlayer player(context, nullptr, nullptr);
        player.resize(400, 400);
        for (const auto& [label, bytes] : {std::pair<const char*, QByteArray>{"with line breaks", words},
                                           std::pair<const char*, QByteArray>{"as one line", oneLine}}) {
            const QString txt = root + "long.txt";
            QFile f(txt);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            f.close();
            readOnce(txt);
            const double ref = best(rounds, [&] { readOnce(txt); });
            const double shown = best(rounds, [&] {
                player.PlayCard("TA0010001", "long", txt);
                QCoreApplication::processEvents();
                player.repaint();
            });
            std::printf("Text of %.1f MB %s shown in the player: %.0f ms (target < 1000); reading it once: %.2f ms\n",
                        bytes.size() / 1e6, label, shown, ref);
        }
    }

    // 4. MIDI: the font, then the first audio after Play.
    {
        mpegtest::PulseServer pulse;
        QString error;
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && !pulse.start(&error)) {
            std::printf("MIDI: no audio server (%s)\n", qPrintable(error));
            return 0;
        }
        QByteArray midi = "MThd" + QByteArray("\0\0\0\x06\0\0\0\x01\x01\xe0", 10);
        QByteArray track;
        for (int n = 0; n < 16; ++n) {
            track += QByteArray(1, n ? '\x60' : '\0') + QByteArray("\x90", 1) + char(60 + n % 12) + '\x64';
            track += QByteArray("\x60\x80", 2) + char(60 + n % 12) + '\x40';
        }
        track += QByteArray("\0\xff\x2f\0", 4);
        midi += "MTrk" + QByteArray(1, 0) + QByteArray(1, 0) + char(track.size() >> 8) + char(track.size() & 0xFF) + track;
        QFile mf(root + "t.mid");
        mf.open(QIODevice::WriteOnly);
        mf.write(midi);
        mf.close();
        TMediaPlayer mp;
        QElapsedTimer t;
        t.start();
        if (!mp.PrepareSynth()) {
            std::printf("MIDI: %s\n", qPrintable(mp.ErrorText()));
            return 0;
        }
        const double fontMs = t.nsecsElapsed() / 1e6;
        // Each round: open, Play, and the time until the output has taken the first samples.
        double worst = 0, sum = 0;
        auto firstAudio = [&](const QString& file, const char* what) {
            worst = sum = 0;
            for (int i = 0; i < rounds; ++i) {
                mp.SetFileName(file);
                if (!mp.Open()) {
                    std::printf("%s: %s\n", what, qPrintable(mp.ErrorText()));
                    return false;
                }
                QElapsedTimer call;
                call.start();
                mp.Play();
                while (mp.FirstAudioMs() < 0 && call.elapsed() < 2000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                const double first = call.nsecsElapsed() / 1e6;
                worst = std::max(worst, first);
                sum += first;
                mp.Close();
            }
            return true;
        };
        if (!firstAudio(root + "t.mid", "MIDI")) return 0;
        std::printf("MIDI first audio after Play: mean %.1f ms, worst %.1f ms (target <= 200); sound font %s loaded in %.0f ms\n",
                    sum / rounds, worst, qPrintable(mp.SoundFont()), fontMs);
        // A wave file: its first samples taken by the audio output after Play.
        QByteArray pcm;
        for (int i = 0; i < 44100; ++i) pcm += le(quint32(qint16(8000 * ((i / 50) % 2 ? 1 : -1))), 2);
        QFile wf(root + "t.wav");
        wf.open(QIODevice::WriteOnly);
        wf.write("RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(44100, 4) +
                 le(88200, 4) + le(2, 2) + le(16, 2) + "data" + le(pcm.size(), 4) + pcm);
        wf.close();
        if (!firstAudio(root + "t.wav", "Wave")) return 0;
        std::printf("Wave first audio after Play: mean %.1f ms, worst %.1f ms (target <= 200)\n", sum / rounds, worst);
    }
    return 0;
}
