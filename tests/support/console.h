// The console texts the program writes, built in one place for every test:
// the banner, the usage text, the progress line of a job and the messages.
#pragma once

#include <string>

namespace testcon {

inline const std::string banner = "\nPrint PCX File on LaserJet\n";
inline const std::string usage =
    "\n"
    "usage:     DOTJOB pcx_file [prt_port] [sw...]\n"
    "\n"
    "pcx_file : file to print\n"
    "\n"
    "prt_port : printer port (def = LPT1)\n"
    "\n"
    "switches : -i      : invert image\n"
    "           -rnnn   : resolution nnn dpi (def=100)\n"
    "           -xd.d   : x origin d.d inches (def=0.0)\n"
    "           -yd.d   : y origin d.d inches (def=0.0)\n"
    "\n";
// --help and -h: the usage text, then the switches it does not list.
inline const std::string help = usage +
                                "also     : -g      : print in tones, as the image looks\n"
                                "           -c[n]   : compressed rows: -c0 none (def), -c2 PackBits,\n"
                                "                     -c3 delta row, -c the smallest for each row\n"
                                "           -r600   : 600 dpi is accepted too\n"
                                "           -pNAME  : lay the image out on a whole page of paper NAME:\n"
                                "                     letter (def), legal, executive, ledger, a3, a4, a5,\n"
                                "                     com10, monarch, dl, c5, b5\n"
                                "           -sMODE  : scaling: auto (def), fit, fill, none, or N % of fit\n"
                                "           -nN     : N % of the natural size\n"
                                "           -dN     : the image's pixels per inch (def: its header's, or 100)\n"
                                "           -aPOS   : position: center (def), top, bottom, left, right,\n"
                                "                     top-left, top-right, bottom-left, bottom-right\n"
                                "           -oTURN  : auto (def), portrait, landscape, reverse-landscape,\n"
                                "                     reverse-portrait\n"
                                "           --help, -h : this text; --version : the version\n"
                                "\n";
inline const std::string done = " done \nend-of-program";
inline const std::string unsupported = "Unsupported image type, skipping print!";
inline const std::string res_msg = "Resolution may only be 75, 100, 150 or 300";

// The console of a job up to and including `kind`, the image type's text
// ("monochrome...", "16 color...", unsupported, or "" for none yet).
inline std::string printing(const std::string& file, int w, int h, int bpl, const std::string& kind) {
    return banner + "\nPrinting '" + file + "'..." + std::to_string(w) + " W x " + std::to_string(h) + " H, " +
           std::to_string(bpl) + " bytes/line, " + kind;
}

// The whole console of a job on pic.pcx that printed; `type` is the type
// word without its dots ("monochrome", "16 color", "256 color").
inline std::string printed(int w, int h, int bpl, const std::string& type) {
    return printing("pic.pcx", w, h, bpl, type + "...") + done;
}

// A job refused before its progress line.
inline std::string refused(const std::string& msg) { return banner + msg + "\n"; }

}  // namespace testcon
