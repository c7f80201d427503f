#!/usr/bin/env python3
"""Writes and checks the standalone app's settings file ("HALVO XY.settings").

settings.py write PATH [--jack RATE] [--property NAME=VALUE ...] [ID=VALUE ...]
    Writes a settings file. With --jack, an audio setup that opens JACK's
    "system" device at RATE with 256-sample buffers and the input unmuted.
    With ID=VALUE pairs, a saved state ("filterState") holding those parameters;
    with --property, a property of that state's root, such as the editor's
    size (editorScale).
settings.py check PATH [--property NAME=VALUE ...] [ID=VALUE ...]
    Reads the saved state back and checks that it is the processor's state
    (root "HALVO_XY", one "PARAM" per parameter) and holds those values and
    root properties. The parameter ids are those that halvo-render lists (the
    program named by the environment variable HALVO_RENDER).
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

# JUCE's MemoryBlock base-64 form: "<size>." and then 6-bit groups of the
# bytes read as one little-endian number, least significant group first.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
# AudioProcessor::copyXmlToBinary: this magic number, the text's length, the text.
MAGIC = 0x21324356


def encode(data):
    number = int.from_bytes(data, "little")
    groups = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(ALPHABET[(number >> (6 * i)) & 63] for i in range(groups))


def decode(text):
    size, _, body = text.partition(".")
    size = int(size)
    number = sum(ALPHABET.index(c) << (6 * i) for i, c in enumerate(body))
    return (number & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def wrap(xml):
    text = xml.encode()
    return MAGIC.to_bytes(4, "little") + len(text).to_bytes(4, "little") + text + b"\0"


def unwrap(blob):
    if len(blob) <= 8 or int.from_bytes(blob[:4], "little") != MAGIC:
        raise ValueError("the saved state is not a JUCE binary XML blob")
    length = int.from_bytes(blob[4:8], "little")
    return ET.fromstring(blob[8 : 8 + length].decode())


def parameter_ids():
    """The ids that halvo-render --help lists after "Parameter ids:"."""
    render = os.environ.get("HALVO_RENDER")
    if not render:
        sys.exit("settings.py check needs HALVO_RENDER, the path of halvo-render, for the parameter ids")
    usage = subprocess.run([render, "--help"], capture_output=True, text=True, check=True).stdout
    return usage.partition("Parameter ids:")[2].split()


def pairs(arguments):
    return dict(argument.split("=", 1) for argument in arguments)


def properties(arguments):
    """The --property NAME=VALUE pairs, and the arguments left."""
    found, rest = {}, []
    while arguments:
        if arguments[0] == "--property":
            name, _, value = arguments[1].partition("=")
            found[name] = value
            arguments = arguments[2:]
        else:
            rest.append(arguments[0])
            arguments = arguments[1:]
    return found, rest


def write(path, arguments):
    root = ET.Element("PROPERTIES")
    if arguments[:1] == ["--jack"]:
        rate = float(arguments[1])
        arguments = arguments[2:]
        setup = ET.SubElement(ET.SubElement(root, "VALUE", name="audioSetup"), "DEVICESETUP")
        setup.attrib.update(
            deviceType="JACK",
            audioOutputDeviceName="system",
            audioInputDeviceName="system",
            audioDeviceRate=f"{rate:.1f}",
            audioDeviceBufferSize="256",
        )
        ET.SubElement(root, "VALUE", name="shouldMuteInput", val="0")
    rooted, arguments = properties(arguments)
    values = pairs(arguments)
    if values or rooted:
        state = ET.Element("HALVO_XY", rooted)
        for key, value in values.items():
            ET.SubElement(state, "PARAM", id=key, value=value)
        ET.SubElement(root, "VALUE", name="filterState", val=encode(wrap(ET.tostring(state, encoding="unicode"))))
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def check(path, arguments):
    rooted, arguments = properties(arguments)
    saved = ET.parse(path).getroot().find("VALUE[@name='filterState']")
    if saved is None or not saved.get("val"):
        sys.exit(f"{path} holds no saved state (filterState)")
    state = unwrap(decode(saved.get("val")))
    children = state.findall("PARAM")
    values = {child.get("id"): child.get("value") for child in children}
    print(f"saved state: <{state.tag}> with {len(values)} parameters")
    problems = []
    if state.tag != "HALVO_XY":
        problems.append(f"root is <{state.tag}>, not <HALVO_XY>")
    ids = parameter_ids()
    if len(children) != len(ids) or sorted(values) != sorted(ids):
        problems.append(f"parameters {sorted(values)}, not {sorted(ids)}")
    for key, expected in rooted.items():
        actual = state.get(key)
        if actual is None or abs(float(actual) - float(expected)) > 1e-4:
            problems.append(f'the root property "{key}" is {actual}, not {expected}')
    for key, expected in pairs(arguments).items():
        actual = values.get(key)
        if actual is None or abs(float(actual) - float(expected)) > 1e-4:
            problems.append(f'"{key}" is {actual}, not {expected}')
    if problems:
        sys.exit("; ".join(problems))


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in ("write", "check"):
        sys.exit(__doc__)
    (write if sys.argv[1] == "write" else check)(sys.argv[2], sys.argv[3:])
