// Feeds arbitrary bytes to the MP3 header and tag reader, both from memory
// and from a file, and checks that the two ways agree.
#include "TMPEGAudio.h"

#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The two readers are compared through their getters alone, so a mismatch in any of these twelve
// values counts, even for input that both reject.
bool sameResult(const TMPEGAudio& a, const TMPEGAudio& b)
{
    return a.IsValid() == b.IsValid() && a.HeaderPosition() == b.HeaderPosition()
        && a.BitRate() == b.BitRate() && a.Frequency() == b.Frequency() && a.Layer() == b.Layer()
        && a.Duration() == b.Duration() && a.Tag() == b.Tag() && a.Artist() == b.Artist()
        && a.Title() == b.Title() && a.Track() == b.Track() && a.V2Title() == b.V2Title()
        && a.V2Artist() == b.V2Artist();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TMPEGAudio fromMemory;
    const bool valid = fromMemory.ReadFromBytes(bytes);
    // The header position is an index into the input, so it must stay below size: for 100 bytes,
    // 99 passes and 100 aborts. A bit rate of 0 is let through, a frequency of 0 is not.
    if (valid && (fromMemory.Frequency() <= 0 || fromMemory.BitRate() < 0 || fromMemory.Layer() < 1
                  || fromMemory.Layer() > 3 || fromMemory.HeaderPosition() < 0
                  || fromMemory.HeaderPosition() >= static_cast<qint64>(size)))
        abort();
    if (!fromMemory.Tag().isEmpty() && (fromMemory.Artist().size() > 30 || fromMemory.Title().size() > 30))
        abort();

    const int fd = memfd_create("mp3", 0);
    if (fd < 0)
        return 0;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. For empty input it
    // doesn't run, and done == size still holds, so an empty file is compared too.
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done == size) {
        TMPEGAudio fromFile;
        // Opening the /proc path gives a new file position at the start, while fd itself stands at
        // the end after the writes. fd must stay open until this read is over.
        fromFile.ReadFromFile(QStringLiteral("/proc/self/fd/%1").arg(fd));
        if (!sameResult(fromMemory, fromFile))
            abort();
    }
    close(fd);
    return 0;
}
