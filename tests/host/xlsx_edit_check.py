#!/usr/bin/python3
# Compares a workbook the host wrote from a user's .xlsx with that input, with Python's zip and XML
# readers and openpyxl: what the run did not change must be as it was.
#   xlsx_edit_check.py INPUT OUTPUT SHEET NAME BLOCK [LINKED] [--default-font=PLAIN [--fods=FODS]]
# SHEET is the part of the sheet the run changed, NAME its name, BLOCK the cells it wrote
# ("B1:C4"), LINKED the cells it gave links (the file's links there go, all others stay). PLAIN
# names the cells of the block it wrote in the book's default font ("B2:C4"): they and the cells
# the book showed in that font must show it, as openpyxl and LibreOffice read the output; FODS is
# LibreOffice's flat save of OUTPUT (soffice --convert-to fods), made here when not given. Prints
# one line per fault, then "selection: PANE ACTIVE SQREF" (the sheet's selection as written) and,
# last, "cells:" with the block's values and formulas and the sheet's links ("C2>": the address,
# or "#" and the place) as openpyxl reads them (JSON).
import copy
import json
import os
import posixpath
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.utils.cell import (coordinate_from_string, column_index_from_string, get_column_letter,
                                 range_boundaries)

M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
R = "{http://schemas.openxmlformats.org/package/2006/relationships}"
RID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
STYLE = "{urn:oasis:names:tc:opendocument:xmlns:style:1.0}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
FO = "{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}"
SVG = "{urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0}"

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


def cells_of(ref):
    c1, r1, c2, r2 = range_boundaries(ref)
    return [get_column_letter(c) + str(r) for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)]


def default_font(styles):
    """The font id, name and size of the book's default cell style."""
    base = styles.find(M + "cellStyleXfs")
    font_id = int(base[0].get("fontId", "0")) if base is not None and len(base) else 0
    font = styles.find(M + "fonts")[font_id]
    return font_id, font.find(M + "name").get("val"), float(font.find(M + "sz").get("val"))


def flat_save(path):
    """LibreOffice's flat ODF save of the book, parsed."""
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(out, "profile"),
                        "--headless", "--norestore", "--convert-to", "fods", "--outdir", out,
                        path],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        name = os.path.splitext(os.path.basename(path))[0] + ".fods"
        return ET.parse(os.path.join(out, name)).getroot()


def libreoffice_fonts(doc, sheet_name, refs):
    """The font name and size of each cell as LibreOffice read the book (doc, its flat ODF save):
    each cell's style (or its row's or column's default) followed to the default style."""
    faces = {f.get(STYLE + "name"): f.get(SVG + "font-family").strip("'\"")
             for f in doc.iter(STYLE + "font-face")}
    styles, default = {}, {}
    for s in doc.iter():
        if s.tag not in (STYLE + "style", STYLE + "default-style"):
            continue
        if s.get(STYLE + "family") != "table-cell":
            continue
        text = s.find(STYLE + "text-properties")
        props = {} if text is None else {k: v for k, v in text.attrib.items()
                                         if k in (STYLE + "font-name", FO + "font-size")}
        if s.tag == STYLE + "default-style":
            default = props
        else:
            styles[s.get(STYLE + "name")] = (s.get(STYLE + "parent-style-name"), props)

    def font(style):
        found, seen = {}, set()
        while style in styles and style not in seen:
            seen.add(style)
            parent, props = styles[style]
            found = {**props, **found}
            style = parent
        found = {**default, **found}
        size = found.get(FO + "font-size", "")
        face = found.get(STYLE + "font-name")
        return faces.get(face, face), float(size[:-2]) if size.endswith("pt") else None

    table = next(t for t in doc.iter(TABLE + "table") if t.get(TABLE + "name") == sheet_name)
    columns = []
    for col in table.iter(TABLE + "table-column"):
        columns += [col.get(TABLE + "default-cell-style-name")] * int(
            col.get(TABLE + "number-columns-repeated", "1"))
    wanted = [(ref, column_index_from_string(col), row)
              for ref, (col, row) in ((ref, coordinate_from_string(ref)) for ref in refs)]
    out, r = {}, 0
    for row in table.iter(TABLE + "table-row"):
        rows = int(row.get(TABLE + "number-rows-repeated", "1"))
        c = 0
        for cell in row:
            if cell.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                continue
            n = int(cell.get(TABLE + "number-columns-repeated", "1"))
            for ref, col_at, row_at in wanted:
                if r < row_at <= r + rows and c < col_at <= c + n:
                    style = (cell.get(TABLE + "style-name")
                             or row.get(TABLE + "default-cell-style-name")
                             or (columns[col_at - 1] if col_at <= len(columns) else None)
                             or "Default")
                    out[ref] = font(style)
            c += n
        r += rows
    return out


def check_default_font(source, written, styles, sheet, sheet_name, block, plain, fods):
    """The cells the book showed in its default font and those of the run's cells written in it
    show that font, as openpyxl and LibreOffice read the output."""
    zin = zipfile.ZipFile(source)
    s_old = ET.fromstring(zin.read(styles))
    font_id, name, size = default_font(s_old)
    xfs = s_old.find(M + "cellXfs")
    inside = set(cells_of(block))
    refs = [ref for ref, c in numbered_cells(ET.fromstring(zin.read(sheet))).items()
            if ref not in inside and int(xfs[int(c.get("s", "0"))].get("fontId", "0")) == font_id]
    refs += cells_of(plain) if plain else []
    ws = openpyxl.load_workbook(written)[sheet_name]
    shown = {"openpyxl": {ref: (ws[ref].font.name, float(ws[ref].font.sz or 0)) for ref in refs},
             "LibreOffice": libreoffice_fonts(ET.parse(fods).getroot() if fods
                                              else flat_save(written), sheet_name, refs)}
    for reader, fonts in shown.items():
        for ref in refs:
            got = fonts.get(ref)
            if got != (name, size):
                shows = f"{got[0]} {got[1]:g}" if got and got[1] else str(got)
                faults.append(f"{reader} shows cell {ref} in {shows}, not the book's default font "
                              f"{name} {size:g}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    source, written, sheet, sheet_name, block = args[:5]
    linked = args[5] if len(args) > 5 else None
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

    if "default-font" in options:
        check_default_font(source, written, styles, sheet, sheet_name, block,
                           options["default-font"], options.get("fods"))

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
