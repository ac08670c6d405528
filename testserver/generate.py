#!/usr/bin/env python3
"""Writes the stand-in server's tree into a folder.

The tree is what the program downloads from the server: the list files under
archive/SONORIX/ and the files they point to: effect modules as "QMFF" files, one per
zip archive under QMFF6/; SVG pictures, one per zip archive under ColorSvg/ (IR.zip
for the impulse-response slots); the emulation files; one firmware archive per model,
named after it, under FirmwareUpdate/ (one entry each); patch packs (zips of ".qptc"
patch blocks) linked from the news pages. It is built from the fixture
description of the emulated pedals (fixture/pedals.json: device words, model names,
firmware versions, effect ids, module file names and versions) and from the server's
own data (fixture/server.json). Addresses inside the lists start with @SERVER_ROOT@,
which serve.py replaces with its own address; --root replaces it here instead.

    generate.py --out DIR [--pedals FILE] [--server FILE] [--root URL] [--corpus DIR]
                [--module-corpus DIR]

News pages, served from the server root (which is also the program's default web root; the
server serves a folder's index.html for the folder's path, and .html files as text/html):
  /sonorix-news                 English start page: visible text, links to each model's
                                latest-update page (the news list's "defaultUrl" addresses)
                                and to the patch-pack page
  /ja/sonorix-news              the same in Japanese
  /sonorix-news/packs.html      links to every patch pack of fixture/server.json
                                ("patchPacks", under archive/SONORIX/news/patches/: the
                                three-patch AmbientPack.zip and the single-entry
                                SoloLead.zip), to three broken packs (NotAZip.zip is not a
                                zip archive, NoPatches.zip holds only a text file,
                                Escaping.zip holds an entry named "../Escaping_1.qptc"), to a
                                pack and a page on the host refused.invalid (which the link
                                policy refuses, and which never resolves), and two links that
                                ask for a new window (the packs page itself, and
                                http://audio.localhost/track/1)
  /sonorix-news/autopack.html   a page that follows its own link to AmbientPack.zip by a
                                meta refresh after one second, without a click
The news list's page addresses (archive/SONORIX/news/*.html, ja/news/*.html) are served too.

--corpus also writes every list, with the placeholder replaced, as seeds of the list
fuzzer into DIR, together with a few small malformed lists; --module-corpus writes
seeds of the module-file fuzzer (generated modules and damaged copies).

Python 3 standard library only.
"""

import argparse
import io
import json
import os
import struct
import sys
import zipfile
import zlib

PLACEHOLDER = "@SERVER_ROOT@"
DEFAULT_ROOT = "http://127.0.0.1:38451"
ARCHIVE = "archive/SONORIX"

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def load_json(path):
    with open(path, "r", encoding="utf-8") as f:
        return json.load(f)


def grey_jpeg(level=128):
    """A valid 8x8 single-colour baseline JPEG, built from its markers."""
    out = bytearray(b"\xff\xd8")
    out += b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    out += b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + bytes([1] * 64)
    out += b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, 8, 8, 1) + b"\x01\x11\x00"
    # DC table: one code (length 1) for the DC difference category; AC table: one code for EOB.
    dc_category = 0
    diff = (level - 128) * 8  # the DC coefficient is eight times the mean
    bits = ""
    if diff != 0:
        dc_category = abs(diff).bit_length()
        extra = diff if diff > 0 else diff + (1 << dc_category) - 1
        bits = format(extra, "0{}b".format(dc_category))
    out += b"\xff\xc4" + struct.pack(">H", 20) + b"\x00" + bytes([1] + [0] * 15) + bytes([dc_category])
    out += b"\xff\xc4" + struct.pack(">H", 20) + b"\x10" + bytes([1] + [0] * 15) + b"\x00"
    out += b"\xff\xda" + struct.pack(">H", 8) + b"\x01\x01\x00\x00\x3f\x00"
    bits = "0" + bits + "0"  # DC code, its extra bits, EOB code
    bits += "1" * (-len(bits) % 8)
    data = bytearray(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    out += data.replace(b"\xff", b"\xff\x00")
    out += b"\xff\xd9"
    return bytes(out)


def stand_in_bytes(label, size):
    """Deterministic placeholder bytes of a file whose real format a later stand-in will give."""
    head = ("SONORIX STAND-IN " + label + "\n").encode("ascii")
    body = bytes((i * 7 + 3) & 0xFF for i in range(max(size - len(head), 0)))
    return head + body


ZIP_TIME = (2024, 1, 2, 3, 4, 6)
FIRMWARE_BYTES = 3000  # a few chunks of the pedal's file transfer
CATEGORY_GROUPS = {0x01: "DYNAMICS", 0x02: "FILTER", 0x03: "DRIVE", 0x04: "AMP", 0x06: "MODULATION",
                   0x08: "DELAY", 0x09: "REVERB", 0x0B: "PITCH", 0x1B: "IR"}


def tiny_bmp(width, height, colour):
    """A 24-bit bottom-up BMP file: a frame of the colour around a white centre."""
    row_bytes = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            edge = x in (0, width - 1) or y in (0, height - 1)
            r, g, b = colour if edge else (255, 255, 255)
            row += bytes((b, g, r))
        row += b"\x00" * (row_bytes - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def small_pdf(title, lines):
    """A one-page PDF 1.4 document with the title and the lines in Helvetica, built from its
    objects with a correct cross-reference table."""
    def escaped(text):
        return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")

    text = ["BT /F1 18 Tf 72 760 Td (%s) Tj ET" % escaped(title)]
    y = 730
    for line in lines:
        text.append("BT /F1 11 Tf 72 %d Td (%s) Tj ET" % (y, escaped(line)))
        y -= 16
    stream = "\n".join(text).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data


def qmff_file(effect, module, generation_mask):
    """One effect-module file as the program's reader reads it (little-endian)."""
    effect_id = int(effect["id"], 16)
    colour = tuple(module.get("colour", [(effect_id >> 16) & 0xFF, 0x40 + (effect_id & 0x3F), 0x80]))
    picture = tiny_bmp(8, 6, colour)
    header = bytearray(0x88)
    header[0:4] = b"QMFF"
    struct.pack_into("<I", header, 0x0C, generation_mask)
    struct.pack_into("<Q", header, 0x10, int(module.get("targetMask", "3"), 16))
    for bit, version in enumerate(module.get("minVersions", [1, 1])):
        header[0x18 + bit] = version
    header[0x58] = module.get("minRevision", 1)
    struct.pack_into("<I", header, 0x60, effect_id)
    name = effect["typeName"].encode("ascii")[:11]
    header[0x64:0x64 + len(name)] = name
    group = CATEGORY_GROUPS.get(effect_id >> 24, "EFFECT").encode("ascii")[:11]
    header[0x6F:0x6F + len(group)] = group
    header[0x7A:0x7D] = bytes(colour)
    struct.pack_into("<I", header, 0x84, len(picture))

    names = (module.get("parameters") or effect.get("paramNames")
             or ["Param %d" % (i + 1) for i in range(effect.get("paramCount", 0))])
    params = [{"name": n, "explanation": "Adjusts " + n.lower() + ".", "blackback": i == 0, "pedal": i == 1}
              for i, n in enumerate(names)]
    english = module.get("description", effect["typeName"] + " effect.")
    japanese = module.get("descriptionJa", english)
    # The INFO word is the effect's own (pedals.json), so that the served module draws as the
    # emulated pedal's effect does; the server's module data may give one where the effect has none.
    info_flags = effect.get("infoFlags", module.get("infoFlags", 0))
    info = struct.pack("<I12sf", info_flags, b"\x00" * 12, float(effect.get("load", 1.0)))
    body = chunk(b"TXE1", english.encode("ascii") + b"\x00")
    body += chunk(b"TXJ1", japanese.encode("shift_jis") + b"\x00")
    body += chunk(b"INFO", info)
    body += chunk(b"PRME", json.dumps({"Parameters": params}).encode("utf-8"))
    body += chunk(b"PRMJ", json.dumps({"Parameters": params}, ensure_ascii=False).encode("utf-8"))
    return bytes(header) + picture + body


def zip_of(entries):
    """A deterministic zip archive of [(name, bytes)]."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    return out.getvalue()


def svg_picture(label, colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="48" height="32" viewBox="0 0 48 32">'
            '<rect x="1" y="1" width="46" height="30" rx="4" fill="#%02x%02x%02x"/>'
            '<text x="24" y="20" font-size="9" text-anchor="middle">%s</text></svg>\n'
            % (colour + (label,))).encode("ascii")


def patch_block(name, comment):
    """A "PTCF" patch block without units: header, the name, an English comment, the values."""
    text = comment.encode("ascii")
    text += b"\x00" * (-len(text) % 4 or 4)
    chunks = chunk(b"TXE1", text) + chunk(b"PRM2", bytes(32))
    head_size = 4 + 4 + 4 + 4 + 8 + 2 + 10
    total = head_size + len(chunks)
    head = b"PTCF" + struct.pack("<IIIQ", total, 2, 0, 1) + b"\x00\x00" + name.encode("ascii")[:10].ljust(10, b"\x00")
    return head + chunks


EDTB_WIDTHS = [1, 29, 12, 12, 12, 12, 12, 8, 8, 8, 12, 8, 8, 8, 12, 8, 8, 8, 1, 1, 1]
PPRM_WIDTHS = [9, 9, 9, 9, 9, 9, 9, 7, 4, 4, 4, 4]
PRM2_WIDTHS = [11, 11, 11, 11, 11, 11, 11, 8, 4, 4, 4, 4, 4, 12, 11, 11, 11, 11, 11, 22, 5, 5, 8, 8, 8, 28]


def pack_bits(values, widths, size):
    """The values as consecutive bit fields of the widths, least significant first."""
    acc, pos = 0, 0
    for value, width in zip(values, widths):
        acc |= (value & ((1 << width) - 1)) << pos
        pos += width
    return acc.to_bytes(size, "little")


def padded_text(tag, text):
    data = text.encode("ascii")
    return chunk(tag, data + b"\x00" * ((len(data) + 4) // 4 * 4 - len(data)))


def identity_file(pedal, model_id, model_name, size):
    """The identity data of an emulatable model, sent to the pedal as "MODEL.QSP": "QMDL", format
    1, the model id, its name (16 bytes) and its patch memory (count, block size, patches per
    bank, per row; u16 each), little-endian, zero-padded to the size."""
    layout = pedal["patchLayout"]
    data = b"QMDL" + struct.pack("<II", 1, int(model_id, 16)) + model_name.encode("ascii")[:16].ljust(16, b"\x00")
    data += struct.pack("<HHHH", layout["patchCount"], layout["blockSize"], layout["patchesPerBank"],
                        layout["patchesPerRow"])
    return data.ljust(size, b"\x00")


def factory_patch_set(pedal, model, count):
    """The factory patches of an emulatable model: "PTCF" blocks as the interface kind stores them
    (the pedal's masks and slots, one to three of the model's single-width effects, an English
    and a Japanese comment), each zero-extended to the pedal's block size."""
    slots = pedal["effectSlots"]
    # Each factory patch describes every slot, so the pedal's unit limit must take them all.
    assert slots <= pedal["patchSupport"]["revision"], \
        "the pedal's patch unit limit is below its slot count: its own patches would be refused"
    block_size = pedal["patchLayout"]["blockSize"]
    generation = int(pedal["patchBlock"]["generationMask"], 16)
    capability = int(pedal["patchBlock"]["capabilityMask"], 16)
    singles = [e for e in model.get("effects", []) if not e.get("doubleWidth")]
    blocks = b""
    for number in range(count):
        chosen = [singles[(number + j) % len(singles)] for j in range(min(1 + number % 3, len(singles)))]
        ids = [int(e["id"], 16) for e in chosen][:slots]
        ids += [0] * (slots - len(ids))
        name = ("%s %02d" % (model["modelName"], number + 1))[:10]
        comment = "Factory patch %d of %s" % (number + 1, model["modelName"])
        records = b"".join(pack_bits([1, ids[s]] + [0] * 19 if ids[s] else [0] * 21, EDTB_WIDTHS, 24)
                           for s in range(slots))
        wide = generation > 1
        values = [0] * (26 if wide else 12)
        values[7] = 100  # patch level
        for i in range(5 if wide else 4):
            values[8 + i] = i  # the pedal's screen window
        body = b"".join(struct.pack("<I", i) for i in ids)
        body += padded_text(b"TXE1", comment) + padded_text(b"TXJ1", comment)
        body += chunk(b"EDTB", records)
        body += chunk(b"PRM2", pack_bits(values, PRM2_WIDTHS, 32)) if wide \
            else chunk(b"PPRM", pack_bits(values, PPRM_WIDTHS, 11))
        total = 0x24 + len(body)
        head = b"PTCF" + struct.pack("<IIIQ", total, generation, slots, capability) + b"\x00\x00"
        head += name.encode("ascii").ljust(10, b"\x00")
        block = head + body
        assert len(block) <= block_size, "a factory patch does not fit the pedal's block size"
        blocks += block.ljust(block_size, b"\x00")
    return blocks


def base_name(file_name):
    return file_name.rsplit(".", 1)[0] if "." in file_name else file_name


def model_effects(model, server):
    """The modules the server lists for a model: the pedal's own (pedals.json), then the ones
    the pedal does not hold (server.json catalogue, "serverOnlyEffects")."""
    extra = server["catalogue"].get(model["modelId"].upper(), {}).get("serverOnlyEffects", [])
    return list(model.get("effects", [])) + list(extra)


def html_page(title, body, head=""):
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s</title>%s</head>\n'
            '<body style="font-family: sans-serif; margin: 24px">\n<h1>%s</h1>\n%s\n</body></html>\n'
            % (title, head, title, body))


def link_list(links):
    return "<ul>\n" + "".join('<li><a href="%s"%s>%s</a></li>\n'
                               % (href, ' target="_blank"' if new_window else "", text)
                               for href, text, new_window in links) + "</ul>"


def news_pages(server, models, address, archive):
    """The start pages, the patch-pack page and the page that follows its own pack link, with the
    broken packs they link (see the docstring)."""
    files = {}
    packs = [(address(archive(p["path"])), p["name"]) for p in server.get("patchPacks", [])]
    broken = {
        "NotAZip": b"<html><body>This is not a zip archive.</body></html>\n",
        "NoPatches": zip_of([("readme.txt", b"This pack holds no patches.\n")]),
        "Escaping": zip_of([("../Escaping_1.qptc", patch_block("Escaping 1", "Escaping"))]),
    }
    for name, data in broken.items():
        files[archive("news/patches/" + name + ".zip")] = data
    broken_links = [(address(archive("news/patches/" + n + ".zip")), n + " (broken)", False) for n in broken]

    with_news = [m for m in models if m["modelId"].upper() in server["news"]]
    packs_page = address("sonorix-news/packs.html")
    for prefix, title, intro, latest, packs_title in (
            ("", "Sonorix News", "News and patches for your pedal.", "Latest update", "Patch packs"),
            ("ja/", "Sonorix \u30cb\u30e5\u30fc\u30b9",
             "\u30da\u30c0\u30eb\u306e\u30cb\u30e5\u30fc\u30b9\u3068\u30d1\u30c3\u30c1\u3002",
             "\u6700\u65b0\u60c5\u5831", "\u30d1\u30c3\u30c1\u30d1\u30c3\u30af")):
        links = [(address(archive(prefix + server["news"][m["modelId"].upper()]["latestUpdate"]["page"])),
                  m["modelName"] + " - " + latest, False) for m in with_news]
        links.append((packs_page, packs_title, False))
        files[prefix + "sonorix-news/index.html"] = html_page(title, "<p>%s</p>\n%s" % (intro, link_list(links)))

    links = [(href, name, False) for href, name in packs] + broken_links
    links += [("http://refused.invalid/patches/Refused.zip", "Refused pack (other host)", False),
              ("http://refused.invalid/news.html", "Refused page (other host)", False),
              (packs_page, "This page in a new window", True),
              ("http://audio.localhost/track/1", "Audio track in a new window", True)]
    files["sonorix-news/packs.html"] = html_page(
        "Patch packs", "<p>Click a pack to add its patches to the Patch Pool.</p>\n" + link_list(links))

    if packs:
        first = packs[0][0]
        files["sonorix-news/autopack.html"] = html_page(
            "Adding a pack", "<p>This page opens its pack by itself: %s</p>" % packs[0][1],
            '<meta http-equiv="refresh" content="1; url=%s">' % first)
    return files


def build_tree(pedals, server):
    """Returns {relative path: bytes or text} of the whole tree."""
    files = {}
    models = pedals["models"]
    pedal_of = {p["deviceWord"].upper(): p for p in pedals["pedals"]}
    root = PLACEHOLDER

    def archive(path):
        return ARCHIVE + "/" + path

    def address(path):
        return root + "/" + path

    files["index.html"] = "<html><body>Stand-in server</body></html>\n"

    files[archive("AppVersion.lst")] = {"apps": server["apps"]}

    # The effects' update history, one document per language.
    for suffix, title in (("EN", "Effect Update History"), ("JP", "Effect Update History (JP)")):
        files[archive("EffectUpateHistory/Effect_Update_History_" + suffix + ".pdf")] = small_pdf(
            title, ["Stand-in server document.", "Each effect module lists its versions here."])

    versions = []
    for model in models:
        mid = model["modelId"].upper()
        extra = server["firmware"].get(mid, {})
        version = pedal_of[mid]["firmwareVersion"] if mid in pedal_of else extra.get("version", "1.00")
        versions.append({"modelId": mid, "modelVersion": version, "update": bool(extra.get("update", False))})
    files[archive("ModelVersion6.lst")] = {"models": versions}

    # One firmware archive per model, one entry each; the entry's name is not the one the
    # program stores the firmware under.
    for model, record in zip(models, versions):
        content = stand_in_bytes("firmware " + record["modelId"] + " " + record["modelVersion"], FIRMWARE_BYTES)
        files[archive("FirmwareUpdate/" + model["modelName"] + ".zip")] = zip_of(
            [("firmware_" + record["modelVersion"] + ".bin", content)])

    files[archive("SonorixMIDIPortName.json")] = list(server["portNames"])

    catalogue = []
    for model in models:
        mid = model["modelId"].upper()
        flags = server["catalogue"].get(mid, {})
        picture = "images/" + model["modelName"] + ".jpg"
        files[archive(picture)] = grey_jpeg(96 + 16 * len(catalogue))
        # The model's modules on the pedal, then those only the server lists (serverOnlyEffects).
        effects = [{"fileName": e["fileName"], "typename": e["typeName"], "version": e["version"], "type": e["id"]}
                   for e in model_effects(model, server)]
        catalogue.append({"modelId": mid, "modelName": model["modelName"], "jpegImage": address(archive(picture)),
                          "editor": bool(flags.get("editor", False)), "patch": bool(flags.get("patch", False)),
                          "effects": effects})
    files[archive("AllQMF6.lst")] = {"qmf_url": server["qmfUrl"], "models": catalogue}

    modules = server.get("effectModules", {})
    for model in models:
        for effect in model_effects(model, server):
            base = base_name(effect["fileName"])
            module = modules.get(effect["fileName"], {})
            generation = 0x4 if effect.get("svg") else 0x2
            files[archive("QMFF6/" + base + ".zip")] = zip_of([(base + ".qm2", qmff_file(effect, module, generation))])
            if effect.get("svg"):
                colour = (0x30, 0x90, (int(effect["id"], 16) >> 24) * 9 & 0xFF)
                files[archive("ColorSvg/" + base + ".zip")] = zip_of([(base + ".svg", svg_picture(base, colour))])
    files[archive("ColorSvg/IR.zip")] = zip_of([("IR.svg", svg_picture("IR", (0x50, 0x50, 0x50)))])

    for pack in server.get("patchPacks", []):
        blocks = [("%s_%d.qptc" % (pack["name"], i + 1), patch_block("%s %d" % (pack["name"][:7], i + 1), pack["name"]))
                  for i in range(pack["patches"])]
        files[archive(pack["path"])] = zip_of(blocks)

    files.update(news_pages(server, models, address, archive))

    for suffix, language in (("e", "en"), ("j", "ja")):
        news = []
        for model in models:
            mid = model["modelId"].upper()
            page = server["news"].get(mid)
            if page is None:
                continue
            prefix = "" if language == "en" else "ja/"

            def link(entry, title_key="name"):
                path = archive(prefix + entry["page"])
                files.setdefault(path, "<html><body>" + entry.get(title_key, "page") + "</body></html>\n")
                return address(path)

            element = {"modelId": mid, "modelName": model["modelName"]}
            latest = page["latestUpdate"]
            element["LatestUpdate"] = [{"date": latest["date"], "url": link(latest, "date")}]
            element["CreatorPatches"] = [{"name": p["name"], "url": link(p)} for p in page["creatorPatches"]]
            factory_title = "" if language == "en" else " \u30d5\u30a1\u30af\u30c8\u30ea\u30fc"
            element["FactoryPatches"] = [{"name": p["name"] + factory_title, "url": link(p)}
                                         for p in page["factoryPatches"]]
            news.append(element)
        files[archive("news/Sonx3Newsnav_" + suffix + ".txt")] = {"models": news}

    name_of = {m["modelId"].upper(): m["modelName"] for m in models}
    model_of = {m["modelId"].upper(): m for m in models}
    emulation = []
    for pedal in pedals["pedals"]:
        for mid in pedal.get("emulatableModels", []):
            mid = mid.upper()
            name = name_of[mid]
            picture = archive("UXA/" + name + ".jpg")
            identity = archive("UXA/" + name + "_identity.qsp")
            patches = archive("UXA/" + name + "_AllPatch.bin")
            files[picture] = grey_jpeg(160)
            files[identity] = identity_file(pedal, mid, name, server["emulation"]["identityBytes"])
            files[patches] = factory_patch_set(pedal, model_of[mid], server["emulation"]["patchSetPatches"])
            emulation.append({"modelId": mid, "modelName": name, "jpegImage": address(picture),
                              "identityInfo": address(identity), "allPatch": address(patches)})
    files[archive("UXA/EmulatableModel.lst")] = {"models": emulation}
    return files


def encode(content, root):
    if isinstance(content, bytes):
        return content
    text = content if isinstance(content, str) else json.dumps(content, indent=2, ensure_ascii=False) + "\n"
    if root is not None:
        text = text.replace(PLACEHOLDER, root)
    return text.encode("utf-8")


def write_files(folder, files, root):
    for path, content in files.items():
        target = os.path.join(folder, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(encode(content, root))


LIST_NAMES = ["AppVersion.lst", "ModelVersion6.lst", "SonorixMIDIPortName.json", "AllQMF6.lst",
              "news/Sonx3Newsnav_e.txt", "news/Sonx3Newsnav_j.txt", "UXA/EmulatableModel.lst"]

MALFORMED_SEEDS = {
    "empty-object.json": "{}",
    "wrong-types.json": '{"apps": {}, "models": 5}',
    "models-of-oddities.json": '{"models": [1, "x", null, {"modelId": "zz"}, {"modelId": " 0x6e001000", '
                               '"effects": [{"fileName": "", "type": "g1"}, {"fileName": "A/B.QM2"}], '
                               '"LatestUpdate": [], "CreatorPatches": []}]}',
    "port-names-mixed.json": '["A", "", 3, {"x": 1}, "B"]',
    "not-json.txt": "<html>not a list</html>",
    "deep-nesting.json": "[" * 200 + "]" * 200,
}


def write_corpus(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name in LIST_NAMES:
        seed = os.path.join(folder, name.replace("/", "_"))
        with open(seed, "wb") as f:
            f.write(encode(files[ARCHIVE + "/" + name], DEFAULT_ROOT))
    for name, text in MALFORMED_SEEDS.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


def write_module_corpus(folder, pedals, server):
    """Seeds of the module-file fuzzer: a few generated modules and damaged copies of one."""
    os.makedirs(folder, exist_ok=True)
    modules = server.get("effectModules", {})
    effects = pedals["models"][0]["effects"][:3]
    for effect in effects:
        data = qmff_file(effect, modules.get(effect["fileName"], {}), 0x4 if effect.get("svg") else 0x2)
        with open(os.path.join(folder, base_name(effect["fileName"]) + ".qm2"), "wb") as f:
            f.write(data)
    good = qmff_file(effects[0], modules.get(effects[0]["fileName"], {}), 0x4)
    damaged = {
        "header-only.qm2": good[:0x88],
        "picture-cut.qm2": good[:0x90],
        "huge-picture.qm2": good[:0x84] + b"\xff\xff\xff\x7f" + good[0x88:],
        "info-past-end.qm2": good.replace(b"INFO\x14\x00\x00\x00", b"INFO\xff\x00\x00\x00"),
    }
    for name, data in damaged.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", help="folder to write the tree into")
    parser.add_argument("--pedals", default=os.path.join(REPO, "fixture", "pedals.json"))
    parser.add_argument("--server", default=os.path.join(REPO, "fixture", "server.json"))
    parser.add_argument("--root", default=None, help="replace " + PLACEHOLDER + " with this address now")
    parser.add_argument("--corpus", default=None, help="also write fuzzer seeds into this folder")
    parser.add_argument("--module-corpus", default=None, help="also write module-file fuzzer seeds into this folder")
    args = parser.parse_args(argv)
    if args.out is None and args.corpus is None and args.module_corpus is None:
        parser.error("give --out, --corpus, --module-corpus or several")

    files = build_tree(load_json(args.pedals), load_json(args.server))
    if args.out is not None:
        write_files(args.out, files, args.root)
    if args.corpus is not None:
        write_corpus(args.corpus, files)
    if args.module_corpus is not None:
        write_module_corpus(args.module_corpus, load_json(args.pedals), load_json(args.server))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
