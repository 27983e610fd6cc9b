// An output may stop a job by raising fatal_error once a block is out (the
// printer application does when the job is cancelled) and then take the
// end the print entry sends. Wherever the stop falls after the start of the
// raster, that end is whole: the end of the raster, then the closing reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "paths/print.h"
#include "pcl/error.h"
#include "pcx_writer.h"

namespace {

struct stopping_output {
    int stop_at = 0;  // the block after which the job stops
    int blocks = 0;
    std::string bytes;
    static bool write(void* ctx, const std::uint8_t* data, std::size_t n) {
        auto* o = static_cast<stopping_output*>(ctx);
        o->bytes.append(reinterpret_cast<const char*>(data), n);
        if (++o->blocks == o->stop_at) fatal("stopped");
        return true;
    }
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

TEST(StoppedOutput, EveryStopAfterTheRasterStartsEndsItAndThePage) {
    // Rows enough for several 64 KiB blocks.
    testpcx::image im = testpcx::mono(2400, 400);
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>(i * 7);
    const testpcx::bytes file = testpcx::encode(im);
    print_settings s;
    s.resolution = 300;
    s.page = true;
    std::unique_ptr<std::FILE, file_closer> image(std::tmpfile());
    ASSERT_TRUE(image);
    std::fwrite(file.data(), 1, file.size(), image.get());
    stopping_output whole;
    std::rewind(image.get());
    print_image(s, image.get(), {&whole, stopping_output::write, nullptr});
    ASSERT_GE(whole.blocks, 3);
    for (int stop = 1; stop <= whole.blocks; ++stop) {
        SCOPED_TRACE("stop after block " + std::to_string(stop) + " of " + std::to_string(whole.blocks));
        std::rewind(image.get());
        stopping_output o;
        o.stop_at = stop;
        EXPECT_THROW(print_image(s, image.get(), {&o, stopping_output::write, nullptr}), fatal_error);
        ASSERT_NE(o.bytes.find("\x1b*r1A"), std::string::npos);
        const std::string end =
            "\x1b*rB\x1b"
            "E";
        ASSERT_GE(o.bytes.size(), end.size());
        EXPECT_EQ(o.bytes.substr(o.bytes.size() - end.size()), end);
        EXPECT_EQ(o.bytes.find("\x1b*rB"), o.bytes.size() - end.size()) << "ended twice";
    }
}

}  // namespace
