// dotjob-app: dotjob as a printer application on PAPPL 1.3.1, a server that
// takes jobs over IPP (IPP Everywhere as the framework gives it) and prints
// them on PCL lasers through file: devices, with the framework's web pages.
//
//   main.cpp       refuses the sub-commands that search the network, then
//                  runs the framework's main loop
//   system.cpp     the system: loopback listeners only, DNS-SD off, the
//                  web pages, state, the client processes' bare system
//   drivers.cpp    the two drivers (PCL 5e, PCL 4 class) and their data
//   documents.cpp  PCX and DCX: typed by their first bytes or their name,
//                  printed through print_image; PNG checked whole before the
//                  framework reads it
//   raster.cpp     PNG, JPEG, PWG and Apple raster: the framework's raster
//                  callbacks, rows written through the row sink
//   gate.cpp       when the framework may start a job (its 1.3.1 race)
//   settings.cpp   a job's options as print_settings, and the PCL codes
//
// Every byte a printer gets comes from pcl/ (the row sink and the PCL
// commands), through a printer_output that writes to the job's device.
#pragma once

#include <pappl/pappl.h>

#include <string_view>

namespace dotapp {

constexpr const char* app_name = "dotjob-app";
constexpr const char* app_version = DOTJOB_VERSION;
// The web pages' footer, set before the system runs and never null.
constexpr const char* footer_html = "dotjob-app " DOTJOB_VERSION " &middot; prints PCX images on PCL lasers";

// The drivers' own format: a filter to it makes a document format printable.
constexpr const char* pcl_format = "application/vnd.hp-pcl";
constexpr const char* pcx_format = "image/x-pcx";
constexpr const char* dcx_format = "image/x-dcx";

// What main found on the command line: the framework runs the system
// callback for the client sub-command "drivers" too, which must not listen.
struct app_context {
    std::string_view subcommand;
};

// drivers.cpp
extern pappl_pr_driver_t drivers[];
extern const int driver_count;
bool driver_callback(pappl_system_t* system, const char* driver_name, const char* device_uri, const char* device_id,
                     pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);
void printer_created(pappl_printer_t* printer, void* cbdata);

// system.cpp
pappl_system_t* create_system(int num_options, cups_option_t* options, void* cbdata);
void print_usage(void* cbdata);

// documents.cpp
const char* sniff_format(const unsigned char* header, size_t size, void* cbdata);
bool print_pcx_document(pappl_job_t* job, pappl_device_t* device, void* cbdata);
bool print_octet_stream(pappl_job_t* job, pappl_device_t* device, void* cbdata);
// cbdata: the framework's own PNG filter, which prints a whole one.
bool print_png_document(pappl_job_t* job, pappl_device_t* device, void* cbdata);

// raster.cpp
bool raster_start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool raster_write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                       const unsigned char* line);
bool raster_end_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool raster_end_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool print_pcl_file(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace dotapp
