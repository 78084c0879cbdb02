// SPDX-License-Identifier: GPL-3.0-or-later
// The printers the agent lists, each with its record (resolution,
// dimensions, status) once that has come in. The window keeps one list and
// hands it to the Printers and Test Prints pages, so that a refresh of both
// asks the agent once.
#pragma once

#include "base/error.hpp"
#include "base/gobj.hpp"
#include "dbus/agent.hpp"
#include "dims/dims.hpp"

#include <gio/gio.h>

#include <cstddef>
#include <string>

G_BEGIN_DECLS
#define VEXL_TYPE_PRINTER_ITEM (vexl_printer_item_get_type())
G_DECLARE_FINAL_TYPE(VexlPrinterItem, vexl_printer_item, VEXL, PRINTER_ITEM, GObject)

#define VEXL_TYPE_PRINTER_LIST (vexl_printer_list_get_type())
G_DECLARE_FINAL_TYPE(VexlPrinterList, vexl_printer_list, VEXL, PRINTER_LIST, GObject)
G_END_DECLS

// The printer as the agent listed it.
const vexl::dbus::PrinterInfo& vexl_printer_item_get_info(VexlPrinterItem* item);
// Its record; null until the record has come in.
const vexl::dims::PrinterDims* vexl_printer_item_get_dims(VexlPrinterItem* item);

// The most printers the list holds, in the agent's order: far more than one
// desktop prints to, so an agent listing more is broken or hostile. Each
// printer costs a row on two pages (about 65 KiB of widgets on the Printers
// page, with its five buttons) and a record query.
inline constexpr std::size_t kMaxListedPrinters = 100;

// A GListModel of VexlPrinterItem, empty until the first refresh. Signals:
// "refreshed" after every list call, whether it failed or not (the items
// are then the new list, or, after a failure, still the old one);
// "record-changed" (item) when a printer's record has come in. The
// "listing" property is true while the list call runs.
VexlPrinterList* vexl_printer_list_new(vexl::dbus::AgentHandle agent);

// Lists the printers, then asks for every printer's record, printer after
// printer in list order. A refresh asked for while the list call runs joins
// it; a later one supersedes the older: its record queries stop and their
// answers never land. Does nothing without an agent.
void vexl_printer_list_refresh(VexlPrinterList* list);
// Refreshes the list unless a refresh has been asked for before: a page
// filling for the first time takes the answer another page asked for.
void vexl_printer_list_load(VexlPrinterList* list);
bool vexl_printer_list_is_listing(VexlPrinterList* list);
// Makes `page` follow `list` instead of the one `held` holds: `held` then
// holds `list`, and the page's handlers of "refreshed" (list, page) and
// "record-changed" (list, item, page) run for as long as both live.
void vexl_printer_list_follow(vexl::Ref<VexlPrinterList>& held, VexlPrinterList* list,
                              gpointer page, GCallback on_refreshed, GCallback on_record_changed);
// How many printers the last successful list named beyond
// kMaxListedPrinters; they have no item and no record query.
std::size_t vexl_printer_list_get_left_out(VexlPrinterList* list);
// "N more printers are not shown", for a row below the listed ones; empty
// when none was left out.
std::string vexl_printer_list_left_out_text(std::size_t left_out);
// Why the last list call failed; null when it succeeded (or none ran yet).
const vexl::Error* vexl_printer_list_get_failure(VexlPrinterList* list);
