// The worked example: pic -r150 -x1 -y0.5 with a 640 × 480 monochrome image.
#include <gtest/gtest.h>

#include "console.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "run.h"

TEST(WorkedExample, PrintsTheDocumentedJob) {
    testrun::scratch dir;
    testpcx::image im = testpcx::mono(640, 480);
    // Seven is odd, so 256 successive bytes all differ, and each 80-byte row starts 48 higher (560
    // mod 256) than the last: swapped neighbouring rows would show.
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>(i * 7);
    testpcx::write_file(dir.path("pic.pcx"), testpcx::encode(im));

    // The image is named without its extension; the console line below expects pic.pcx.
    auto r = testrun::dotjob({"pic", "-r150", "-x1", "-y0.5", "out.prn"}, dir.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, testcon::banner +
                         "\nPrinting 'pic.pcx'...640 W x 480 H, 80 bytes/line, monochrome... done \nend-of-program");
    EXPECT_EQ(r.err, "");

    testpcl::job j = testpcl::parse(testrun::slurp(dir.path("out.prn")));
    // Moves count in 1/300 inch even at 150 dpi: 1 inch gives 300, 0.5 inch gives 150.
    EXPECT_EQ(j.start, testpcl::start(300, 150, 150));
    // Stops here on a wrong count, since a 481st row would make the loop read past the image's
    // 38400 bytes.
    ASSERT_EQ(j.rows.size(), 480u);
    for (std::size_t y = 0; y < j.rows.size(); ++y)
        EXPECT_EQ(j.rows[y], testpcx::bytes(im.data.begin() + static_cast<long>(y * 80),
                                            im.data.begin() + static_cast<long>(y * 80 + 80)));
    EXPECT_TRUE(j.ended);
    EXPECT_FALSE(j.malformed);
    EXPECT_EQ(j.after_end, "");
}
