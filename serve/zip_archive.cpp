#include "serve/zip_archive.h"

#include <zip.h>

#include "language/language.h"
#include "stimulus/error.h"

namespace mlstim {

namespace {

// The end-of-central-directory record of an archive with no entries: its
// signature and eighteen zero bytes. libzip writes nothing at all for an
// empty archive, which no unzip tool would open.
const std::string EmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

[[noreturn]] void Fail(const std::string& what, zip_error_t* error)
{
    std::string reason = zip_error_strerror(error);
    throw Error(Say("zip ファイルを作れません（", "cannot make the zip file (") + what + ": " + reason +
                Say("）", ")"));
}

// libzip's error of a call outside an archive, the buffer libzip writes
// into, and the archive open on it; each is released however the making
// ends.
struct LocalError {
    zip_error_t error;
    LocalError() { zip_error_init(&error); }
    ~LocalError() { zip_error_fini(&error); }
};

struct Buffer {
    zip_source_t* source = nullptr;
    ~Buffer()
    {
        if (source)
            zip_source_free(source);
    }
};

struct Archive {
    zip_t* archive = nullptr;
    ~Archive()
    {
        if (archive)
            zip_discard(archive);
    }
};

} // namespace

std::string ZipArchive(const std::vector<ZipEntry>& entries)
{
    if (entries.empty())
        return EmptyArchive;

    LocalError error;
    Buffer buffer;
    buffer.source = zip_source_buffer_create(nullptr, 0, 0, &error.error);
    if (!buffer.source)
        Fail("zip_source_buffer_create", &error.error);
    // The archive's close would free the buffer with it; it must outlive
    // the close, when the bytes are read out.
    zip_source_keep(buffer.source);
    Archive archive;
    archive.archive = zip_open_from_source(buffer.source, ZIP_TRUNCATE, &error.error);
    if (!archive.archive)
        Fail("zip_open_from_source", &error.error);

    for (const ZipEntry& entry : entries) {
        // The entry's bytes are read where they are, when the archive is
        // closed below; the caller's vector outlives that.
        zip_source_t* bytes = zip_source_buffer(archive.archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (!bytes)
            Fail(entry.name, zip_get_error(archive.archive));
        // Names are UTF-8, as the archive then says in each entry's flags.
        zip_int64_t index = zip_file_add(archive.archive, entry.name.c_str(), bytes, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(bytes);
            Fail(entry.name, zip_get_error(archive.archive));
        }
        if (zip_set_file_compression(archive.archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
            Fail(entry.name, zip_get_error(archive.archive));
    }
    if (zip_close(archive.archive) < 0)
        Fail("zip_close", zip_get_error(archive.archive));
    archive.archive = nullptr;

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.source, &stat) < 0 || zip_source_open(buffer.source) < 0)
        Fail("zip_source_open", zip_source_error(buffer.source));
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    zip_int64_t read = zip_source_read(buffer.source, bytes.data(), stat.size);
    zip_source_close(buffer.source);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        Fail("zip_source_read", zip_source_error(buffer.source));
    return bytes;
}

} // namespace mlstim
