#!/usr/bin/python3
# Compares a workbook the host wrote from a user's .xlsx with that input, with Python's zip and XML
# readers and openpyxl: what the run did not change must be as it was.
#   xlsx_edit_check.py INPUT OUTPUT SHEET NAME BLOCK [LINKED]
# SHEET is the part of the sheet the run changed, NAME its name, BLOCK the cells it wrote
# ("B1:C4"), LINKED the cells it gave links (the file's links there go, all others stay). Prints
# one line per fault, then "selection: PANE ACTIVE SQREF" (the sheet's selection as written) and,
# last, "cells:" with the block's values and formulas and the sheet's links ("C2>": the address,
# or "#" and the place) as openpyxl reads them (JSON).
import copy
import json
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.utils.cell import (coordinate_from_string, column_index_from_string, get_column_letter,
                                 range_boundaries)

M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
R = "{http://schemas.openxmlformats.org/package/2006/relationships}"
RID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"

# The sheet's elements the run may change: its cells, their extent, the column widths Get Data
# sets, the merges it removes, the links it adds, its drawing, a protection it removes.
CHANGEABLE = {"sheetData", "dimension", "cols", "mergeCells", "hyperlinks", "drawing",
              "sheetProtection", "sheetViews"}

faults = []


def canon(element):
    return ET.canonicalize(ET.tostring(element))


def rels_part(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def targets(z, part):
    """The parts the part's relationships name, by type's last segment."""
    out = {}
    name = rels_part(part)
    if name not in z.namelist():
        return out
    for rel in ET.fromstring(z.read(name)).iter(R + "Relationship"):
        if rel.get("TargetMode") == "External":
            continue
        target = posixpath.normpath(posixpath.join(posixpath.dirname(part), rel.get("Target")))
        out.setdefault(rel.get("Type").rsplit("/", 1)[1], []).append(target.lstrip("/"))
    return out


def numbered_cells(root):
    """The sheet's cells by reference, each given the reference it has where the file leaves it
    out (a row follows the row before it, a cell the cell before it in its row)."""
    out = {}
    row = 0
    for r in root.iter(M + "row"):
        row = int(r.get("r")) if r.get("r") else row + 1
        col = 0
        for c in r.iter(M + "c"):
            col = column_index_from_string(coordinate_from_string(c.get("r"))[0]) \
                if c.get("r") else col + 1
            c.set("r", get_column_letter(col) + str(row))
            out[c.get("r")] = c
    return out


def check_links(zin, zout, sheet, old, new, linked):
    """The file's links outside the cells the run linked as they were, in their order, none of
    its links of those cells left, and the sheet's relationships of links those that are there
    name, the kept ones as they were."""
    c1, r1, c2, r2 = range_boundaries(linked)
    def inside(link):
        col, row, _, _ = range_boundaries(link.get("ref"))
        return c1 <= col <= c2 and r1 <= row <= r2
    old_links, new_links = list(old.iter(M + "hyperlink")), list(new.iter(M + "hyperlink"))
    if [canon(e) for e in old_links if not inside(e)] != \
            [canon(e) for e in new_links if not inside(e)]:
        faults.append("the links outside the cells the run linked changed")
    replaced = {canon(e) for e in old_links if inside(e)}
    for e in new_links:
        if canon(e) in replaced:
            faults.append(f"the file's link at {e.get('ref')} is still there")
    def rels(z):
        name = rels_part(sheet)
        if name not in z.namelist():
            return {}
        return {r.get("Id"): canon(r) for r in ET.fromstring(z.read(name)).iter(R + "Relationship")
                if r.get("Type").endswith("/hyperlink")}
    rels_old, rels_new = rels(zin), rels(zout)
    named = {e.get(RID) for e in new_links if e.get(RID)}
    if set(rels_new) != named:
        faults.append(f"link relationships {sorted(rels_new)} where the links name {sorted(named)}")
    for rid in set(rels_new) & set(rels_old):
        if rels_new[rid] != rels_old[rid]:
            faults.append(f"the link relationship {rid} changed")


def main():
    source, written, sheet, sheet_name, block = sys.argv[1:6]
    linked = sys.argv[6] if len(sys.argv) > 6 else None
    zin, zout = zipfile.ZipFile(source), zipfile.ZipFile(written)
    if zout.testzip() is not None:
        faults.append("the output's zip is damaged")
    book = targets(zin, "xl/workbook.xml")
    changeable = {sheet, rels_part(sheet), "[Content_Types].xml", "xl/workbook.xml",
                  rels_part("xl/workbook.xml")}
    changeable.update(book.get("styles", []) + book.get("calcChain", []))
    for drawing in targets(zin, sheet).get("drawing", []):
        changeable.update({drawing, rels_part(drawing)})
    names_out = set(zout.namelist())
    for name in zin.namelist():
        if name in changeable:
            continue
        if name not in names_out:
            faults.append(f"part {name} is missing")
        elif zin.read(name) != zout.read(name):
            faults.append(f"part {name} changed")
    for name in names_out - set(zin.namelist()):
        if not (name.startswith("xl/media/") or name.startswith("xl/drawings/")
                or name == rels_part(sheet)):
            faults.append(f"part {name} was added")

    # The sheet's elements outside its cells, as they were, in their order.
    old, new = ET.fromstring(zin.read(sheet)), ET.fromstring(zout.read(sheet))
    kept_old = [(e.tag[len(M):], canon(e)) for e in old if e.tag[len(M):] not in CHANGEABLE]
    kept_new = [(e.tag[len(M):], canon(e)) for e in new if e.tag[len(M):] not in CHANGEABLE]
    if [n for n, _ in kept_old] != [n for n, _ in kept_new]:
        faults.append("the sheet's elements outside its cells are not those it had")
    for (name, a), (_, b) in zip(kept_old, kept_new):
        if a != b:
            faults.append(f"the sheet's element {name} changed")

    # The views as they were but for the selection the run left (the first view's first one).
    def views(root):
        found = root.find(M + "sheetViews")
        if found is None:
            return None, None
        found = copy.deepcopy(found)
        view = found.find(M + "sheetView")
        selection = None if view is None else view.find(M + "selection")
        if selection is not None:
            view.remove(selection)
        return canon(found), selection
    (old_views, _), (new_views, selection) = views(old), views(new)
    if old_views != new_views:
        faults.append("the sheet's views changed")

    # The merges in the block are gone, the others kept; a protection without a password is gone.
    def merges(root):
        return [m.get("ref") for m in root.iter(M + "mergeCell")]
    def in_block(ref):
        a, b, c, d = range_boundaries(ref)
        return not (c < c1 or a > c2 or d < r1 or b > r2)
    c1, r1, c2, r2 = range_boundaries(block)
    if merges(new) != [m for m in merges(old) if not in_block(m)]:
        faults.append(f"merges {merges(new)} where the book had {merges(old)}")
    if new.find(M + "sheetProtection") is not None:
        faults.append("the sheet is still protected")

    if linked:
        check_links(zin, zout, sheet, old, new, linked)

    # Every cell outside the block as it was, its style number included.
    new_cells = numbered_cells(new)
    for c in numbered_cells(old).values():
        col, row = coordinate_from_string(c.get("r"))
        col = column_index_from_string(col)
        if c1 <= col <= c2 and r1 <= row <= r2:
            continue
        if c.get("r") not in new_cells:
            faults.append(f"cell {c.get('r')} is missing")
        elif canon(c) != canon(new_cells[c.get("r")]):
            faults.append(f"cell {c.get('r')} changed")

    # The style records that were there never change: new ones come after them.
    styles = book["styles"][0]
    s_old, s_new = ET.fromstring(zin.read(styles)), ET.fromstring(zout.read(styles))
    for kind in ("numFmts", "fonts", "fills", "borders", "cellXfs", "cellStyleXfs", "dxfs"):
        a, b = s_old.find(M + kind), s_new.find(M + kind)
        if a is None:
            continue
        if b is None or [canon(e) for e in a] != [canon(e) for e in b][:len(a)]:
            faults.append(f"the styles' {kind} changed")

    # The block's cells: each one's value as saved, and its formula ("B2=").
    cells = {}
    for data_only, suffix in ((True, ""), (False, "=")):
        ws = openpyxl.load_workbook(written, data_only=data_only)[sheet_name]
        for row in ws.iter_rows(min_row=r1, max_row=r2, min_col=c1, max_col=c2):
            for cell in row:
                if data_only or cell.data_type == "f":
                    cells[cell.coordinate + suffix] = "" if cell.value is None else str(cell.value)
        for row in ws.iter_rows():
            for cell in row:
                if data_only and cell.hyperlink:
                    link = cell.hyperlink
                    cells[cell.coordinate + ">"] = link.target or "#" + (link.location or "")
    for fault in faults:
        print(fault)
    if selection is not None:
        print(f"selection: {selection.get('pane', 'topLeft')} {selection.get('activeCell')} "
              f"{selection.get('sqref')}")
    print("cells:" + json.dumps(cells, sort_keys=True))


main()
