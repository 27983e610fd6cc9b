// The drivers' data. The framework checks it when a printer is made
// (papplPrinterSetDriverData) and, when a field fails, still makes the
// printer, with no driver data, whose first job then crashes the server in
// papplJobCreatePrintOptions. So every field it checks is filled here from
// the model's tables: make and model, pages per minute, all five raster
// callbacks and the format of the raw one, resolutions and the default among
// them, raster types, colour modes, margins, media and the default among
// them, the ready media with types from the type list, and the vendor names.
#include <cstdio>
#include <cstring>

#include "printer-app/app.h"
#include "printer-app/gate.h"
#include "printer-app/settings.h"

namespace dotapp {

pappl_pr_driver_t drivers[] = {
    {pcl5e_model.name, pcl5e_model.make_and_model, pcl5e_model.device_id, nullptr},
    {pcl4_model.name, pcl4_model.make_and_model, pcl4_model.device_id, nullptr},
};
const int driver_count = static_cast<int>(sizeof drivers / sizeof drivers[0]);

namespace {

// The framework dithers PNG, JPEG and grey raster pages to the one bit a dot
// the drivers take with this matrix: the 16 × 16 Bayer order, thresholds
// 1 … 254, so that black is always a dot and white paper stays white
// whichever way a path compares (grey pages dot where grey ≤ threshold).
void fill_bayer(pappl_dither_t d) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int v = 0;
            for (int k = 3; k >= 0; --k) v = (v << 2) | ((((x ^ y) >> k) & 1) << 1) | ((y >> k) & 1);
            d[y][x] = static_cast<unsigned char>(v == 0 ? 1 : v == 255 ? 254 : v);
        }
}

void ready_media(pappl_media_col_t& col, const tray& t) {
    col = {};
    if (const pwg_media_t* pwg = pwgMediaForPWG(t.media)) {
        col.size_width = pwg->width;
        col.size_length = pwg->length;
    }
    papplCopyString(col.size_name, t.media, sizeof col.size_name);
    papplCopyString(col.source, t.source, sizeof col.source);
    papplCopyString(col.type, t.type, sizeof col.type);
    col.left_margin = col.right_margin = margin_left_right;
    col.top_margin = col.bottom_margin = margin_top_bottom;
}

void keyword_attr(ipp_t* attrs, const char* name, std::span<const char* const> values, const char* fallback) {
    char key[128];
    std::snprintf(key, sizeof key, "%s-supported", name);
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, key, static_cast<int>(values.size()), nullptr,
                  values.data());
    std::snprintf(key, sizeof key, "%s-default", name);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, key, nullptr, fallback);
}

void boolean_attr(ipp_t* attrs, const char* name, bool fallback) {
    char key[128];
    std::snprintf(key, sizeof key, "%s-supported", name);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, key, 1);
    std::snprintf(key, sizeof key, "%s-default", name);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, key, fallback ? 1 : 0);
}

constexpr const char* positions[] = {"center",   "top",       "bottom",      "left",        "right",
                                     "top-left", "top-right", "bottom-left", "bottom-right"};

// A PCL laser has no light or display to identify itself with; the log
// says that it was asked.
void identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer (%u): %s", actions, message ? message : "");
}

// A file: device answers nothing, so there is no status to read.
bool status(pappl_printer_t*) { return true; }

}  // namespace

bool driver_callback(pappl_system_t* system, const char* driver_name, const char* device_uri, const char*,
                     pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    const driver_model* model = find_model(driver_name ? driver_name : "");
    if (!model) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver '%s' for '%s'.", driver_name ? driver_name : "",
                 device_uri ? device_uri : "");
        return false;
    }
    const driver_model& m = *model;

    data->printfile_cb = print_pcl_file;
    data->rstartjob_cb = raster_start_job;
    data->rstartpage_cb = raster_start_page;
    data->rwriteline_cb = raster_write_line;
    data->rendpage_cb = raster_end_page;
    data->rendjob_cb = raster_end_job;
    data->identify_cb = identify;
    data->status_cb = status;
    data->format = pcl_format;
    fill_bayer(data->gdither);
    fill_bayer(data->pdither);

    papplCopyString(data->make_and_model, m.make_and_model, sizeof data->make_and_model);
    data->ppm = m.ppm;
    data->ppm_color = 0;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE;
    data->has_supplies = false;
    data->input_face_up = false;
    data->output_face_up = false;
    data->orient_default = IPP_ORIENT_NONE;
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    // One bit a dot, 1 black, is a PCL raster row as it is; grey pages are
    // dithered by the framework before they reach the callbacks.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_BLACK_1;

    data->num_resolution = static_cast<int>(m.resolutions.size());
    for (std::size_t i = 0; i < m.resolutions.size(); ++i)
        data->x_resolution[i] = data->y_resolution[i] = m.resolutions[i];
    data->x_default = data->y_default = m.default_resolution;
    if (m.duplex) {
        data->duplex = PAPPL_DUPLEX_NORMAL;
        data->sides_supported =
            PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    } else {
        data->duplex = PAPPL_DUPLEX_NONE;
        data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    }
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->finishings = PAPPL_FINISHINGS_NONE;

    data->borderless = false;
    data->left_right = margin_left_right;
    data->bottom_top = margin_top_bottom;
    data->num_media = static_cast<int>(model_media.size());
    for (std::size_t i = 0; i < model_media.size(); ++i) data->media[i] = model_media[i];
    data->num_source = static_cast<int>(m.trays.size());
    for (std::size_t i = 0; i < m.trays.size(); ++i) {
        data->source[i] = m.trays[i].source;
        ready_media(data->media_ready[i], m.trays[i]);
    }
    data->media_default = data->media_ready[0];
    data->num_type = static_cast<int>(model_media_types.size());
    for (std::size_t i = 0; i < model_media_types.size(); ++i) data->type[i] = model_media_types[i];
    data->left_offset_supported[0] = data->left_offset_supported[1] = 0;
    data->top_offset_supported[0] = data->top_offset_supported[1] = 0;
    data->tracking_supported = 0;
    data->num_bin = 0;
    data->bin_default = 0;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->num_features = 0;

    data->num_vendor = 4;
    data->vendor[0] = attr_tone;
    data->vendor[1] = attr_invert;
    data->vendor[2] = attr_compression;
    data->vendor[3] = attr_position;
    *attrs = ippNew();
    boolean_attr(*attrs, attr_tone, true);
    boolean_attr(*attrs, attr_invert, false);
    keyword_attr(*attrs, attr_compression, m.compressions, m.default_compression);
    keyword_attr(*attrs, attr_position, positions, "center");
    return true;
}

void printer_created(pappl_printer_t* printer, void* cbdata) {
    // Every printer gets its name as its DNS-SD name; none is advertised.
    papplPrinterSetDNSSDName(printer, nullptr);
    // The bare system of a client process (cbdata null) prints nothing.
    if (cbdata) gate_adopt(printer);
}

}  // namespace dotapp
