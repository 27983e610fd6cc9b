// PCX and DCX documents, and those the client could not name.
//
// The framework types a document sent as application/octet-stream from its
// first bytes: its own signatures (PNG, JPEG, PWG and Apple raster ...)
// first, then sniff_format. What neither knows stays octet-stream and comes
// to print_octet_stream, which goes by the job's name (the framework keeps no
// document-name with a job; the main loop's submit names the job after the
// file): a ".pcx" or ".dcx" name is printed as one, and so fails with the
// image's message when it is none; PCL, the drivers' own format, which
// starts with ESC, goes to the printer as it is; anything else fails.
//
// A PCX or DCX job goes through print_image with the job's settings
// (settings.h); its failure ends the job aborted, with the print entry's
// message as job-state-message and document-format-error among its reasons
// (aborted-by-system when the printer failed).
//
// PNG documents come here before the framework's own reader: PAPPL 1.3.1's
// never returns from a file cut short (it logs "PNG: Read Error" without
// end, holding the printer and filling the log), so a PNG goes on to it only
// when every chunk is whole up to the image's end, and fails otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "paths/print.h"
#include "pcl/error.h"
#include "pcx/pcx.h"
#include "printer-app/app.h"
#include "printer-app/device_output.h"
#include "printer-app/gate.h"
#include "printer-app/settings.h"

namespace dotapp {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

bool fail(pappl_job_t* job, pappl_jreason_t reason, const char* message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
    papplJobSetMessage(job, "%s", message);
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    return false;
}

struct file_closer {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Pages of the image, for the framework's print options and impressions.
int count_pages(std::FILE* fp) {
    std::uint8_t lead[4];
    const bool dcx = std::fread(lead, 1, 4, fp) == 4 && is_dcx(lead);
    std::rewind(fp);
    if (!dcx) return 1;
    auto pages = std::make_unique<dcx_page[]>(dcx_max_pages);
    int count = 0;
    const bool read = read_dcx_pages(fp, pages.get(), count);
    std::rewind(fp);
    return read && count > 0 ? count : 1;
}

// Copies of a DCX file come collated unless the job asks for uncollated ones.
bool collated(pappl_job_t* job) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, "multiple-document-handling");
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return !value || std::strcmp(value, "separate-documents-uncollated-copies") != 0;
}

struct options_deleter {
    void operator()(pappl_pr_options_t* o) const { papplJobDeletePrintOptions(o); }
};

bool print_image_job(pappl_job_t* job, pappl_device_t* device) {
    const driver_model* model = find_model(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (!model) return fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer's driver is unknown");
    file_ptr image(std::fopen(papplJobGetFilename(job), "rb"));
    if (!image) return fail(job, PAPPL_JREASON_DOCUMENT_PERMISSION_ERROR, "Error opening PCX file");

    const int pages = count_pages(image.get());
    std::unique_ptr<pappl_pr_options_t, options_deleter> options(
        papplJobCreatePrintOptions(job, static_cast<unsigned>(pages), false));
    if (!options) return fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory");

    device_output out{job, device, true};
    const std::string name = papplJobGetName(job) ? papplJobGetName(job) : "";
    print_progress words;
    words.header = [&](const image_info&) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", progress_header_text(name).c_str() + 1);
    };
    words.raster = [&](const image_info& info) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", progress_raster_text(info).c_str());
    };
    try {
        const print_settings s = job_settings(*options, *model, collated(job));
        papplJobSetImpressions(job, pages);
        const print_result r = print_image(s, image.get(), out.output(), words);
        if (r.pages == 0)
            return fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "Unsupported image type, skipping print!");
        papplJobSetImpressionsCompleted(job, r.pages);
        return true;
    } catch (const fatal_error& e) {
        if (out.stopped) {
            papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Canceled; the page was ended.");
            return true;
        }
        const pappl_jreason_t reason =
            e.on == fault_on::printer ? PAPPL_JREASON_ABORTED_BY_SYSTEM : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
        if (e.err) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s: %s", e.msg, std::strerror(e.err));
        return fail(job, reason, e.msg);
    } catch (const std::bad_alloc&) {
        return fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory");
    }
}

// A document in the drivers' own format, to the printer as it is.
bool copy_pcl(pappl_job_t* job, pappl_device_t* device) {
    const int fd = ::open(papplJobGetFilename(job), O_RDONLY);
    if (fd < 0) return fail(job, PAPPL_JREASON_DOCUMENT_PERMISSION_ERROR, "Error opening the document");
    unsigned char buf[1 << 16];
    ssize_t n;
    bool ok = true;
    while (ok && (n = ::read(fd, buf, sizeof buf)) > 0)
        ok = papplDeviceWrite(device, buf, static_cast<std::size_t>(n)) >= 0;
    ::close(fd);
    if (!ok) return fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Error writing to printer");
    papplJobSetImpressions(job, 1);
    papplJobSetImpressionsCompleted(job, 1);
    return true;
}

bool starts_with_escape(pappl_job_t* job) {
    const int fd = ::open(papplJobGetFilename(job), O_RDONLY);
    if (fd < 0) return false;
    unsigned char first = 0;
    const bool got = ::read(fd, &first, 1) == 1;
    ::close(fd);
    return got && first == 0x1B;
}

// Runs `print` as the job's one processing (gate.h), on the device the gate
// gives it.
template <class F>
bool as_the_job(pappl_job_t* job, pappl_device_t* device, F print) {
    bool repeat = true;
    if (!gate_job_begins(job, device, repeat)) return repeat;
    const bool ok = print(device);
    gate_job_ends(job, ok);
    return ok;
}

std::uint32_t big_endian(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

// Every chunk whole, from the signature to IEND: each one's length, type,
// data and CRC lie inside the file.
bool png_whole(std::FILE* fp) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char b[8];
    if (std::fread(b, 1, 8, fp) != 8 || std::memcmp(b, signature, 8) != 0) return false;
    if (std::fseek(fp, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(fp);
    std::uint64_t at = 8;
    while (at + 12 <= static_cast<std::uint64_t>(size)) {
        if (std::fseek(fp, static_cast<long>(at), SEEK_SET) != 0 || std::fread(b, 1, 8, fp) != 8) return false;
        at += 12 + static_cast<std::uint64_t>(big_endian(b));
        if (at > static_cast<std::uint64_t>(size)) return false;
        if (std::memcmp(b + 4, "IEND", 4) == 0) return true;
    }
    return false;
}

}  // namespace

const char* sniff_format(const unsigned char* header, size_t size, void*) {
    if (size >= 4 && is_dcx(header)) return dcx_format;
    // The maker's mark, version and encoding, and a bit depth PCX has.
    if (size >= 4 && pcx_magic(header) && (header[3] == 1 || header[3] == 2 || header[3] == 4 || header[3] == 8))
        return pcx_format;
    return nullptr;
}

bool print_pcx_document(pappl_job_t* job, pappl_device_t* device, void*) {
    return as_the_job(job, device, [&](pappl_device_t* out) { return print_image_job(job, out); });
}

bool print_octet_stream(pappl_job_t* job, pappl_device_t* device, void*) {
    return as_the_job(job, device, [&](pappl_device_t* out) {
        const std::string name = papplJobGetName(job) ? papplJobGetName(job) : "";
        if (ends_with(name, ".pcx") || ends_with(name, ".dcx")) return print_image_job(job, out);
        if (starts_with_escape(job)) return copy_pcl(job, out);
        return fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The document is neither PCX, DCX, PNG, JPEG nor raster");
    });
}

bool print_png_document(pappl_job_t* job, pappl_device_t* device, void* cbdata) {
    const auto framework_png = reinterpret_cast<pappl_mime_filter_cb_t>(cbdata);
    return as_the_job(job, device, [&](pappl_device_t* out) {
        file_ptr png(std::fopen(papplJobGetFilename(job), "rb"));
        if (!png) return fail(job, PAPPL_JREASON_DOCUMENT_PERMISSION_ERROR, "Error opening the document");
        if (!png_whole(png.get())) return fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PNG image is cut short");
        png.reset();
        return framework_png(job, out, nullptr);
    });
}

bool print_pcl_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    return as_the_job(job, device, [&](pappl_device_t* out) { return copy_pcl(job, out); });
}

}  // namespace dotapp
