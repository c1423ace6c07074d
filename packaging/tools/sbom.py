#!/usr/bin/env python3
"""Writes the software bill of materials of one package as an SPDX 2.3 JSON document: the product
(every file shipped, with its SHA-1 and SHA-256), the components linked into its binaries with the
versions the build used, and which binary links which component, statically or dynamically.

Usage: sbom.py --manifest <file> --root <folder> --out <sbom.spdx.json>
The manifest is read line by line, fields separated by tabs:
  document  <name>  <product name>  <product version>
  component <id>  <name>  <version>  <SPDX licence expression>  <package URL>  <what it is>
  link      <file below root>  <component id>  STATIC_LINK|DYNAMIC_LINK|CONTAINED_BY
            (CONTAINED_BY: the file is part of the component, as a runtime DLL shipped beside)
  skip      <file below root>   (a file not listed: the document itself)
The creation time is SOURCE_DATE_EPOCH, and the document's namespace is made from its contents,
so the same files give the same document.
"""

import argparse
import hashlib
import json
import os
import re
import sys
import time

PRODUCT_LICENSE = "LicenseRef-Kelo-Proprietary"
PRODUCT_LICENSE_TEXT = ("Proprietary software of Kelo. It may be used only under the terms of the "
                        "Kelo license agreement under which it was delivered.")


def spdx_id(kind, text):
    return "SPDXRef-%s-%s" % (kind, re.sub(r"[^A-Za-z0-9.-]", "-", text))


def digests(path):
    sha1, sha256 = hashlib.sha1(), hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha1.update(block)
            sha256.update(block)
    return sha1.hexdigest(), sha256.hexdigest()


def read_manifest(path):
    doc, components, links, skipped = None, [], [], set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\n").split("\t")
            kind, rest = fields[0], fields[1:]
            shape = {"document": 3, "component": 6, "link": 3, "skip": 1}.get(kind)
            if shape != len(rest) or not all(rest):
                sys.exit("sbom.py: %s:%d: malformed line %r" % (path, number, line))
            if kind == "document":
                doc = rest
            elif kind == "component":
                components.append(rest)
            elif kind == "link":
                links.append(rest)
            else:
                skipped.add(rest[0])
    if doc is None:
        sys.exit("sbom.py: %s names no document" % path)
    return doc, components, links, skipped


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    (name, product, version), components, links, skipped = read_manifest(args.manifest)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or 0)

    product_id = spdx_id("Package", product)
    files, file_ids, sha1s = [], {}, []
    for at, _, names in os.walk(args.root):
        for n in names:
            path = os.path.join(at, n)
            rel = os.path.relpath(path, args.root).replace(os.sep, "/")
            if rel not in skipped:
                files.append((rel, path))
    files.sort()
    spdx_files = []
    for rel, path in files:
        sha1, sha256 = digests(path)
        sha1s.append(sha1)
        file_ids[rel] = spdx_id("File", rel)
        spdx_files.append({
            "SPDXID": file_ids[rel],
            "fileName": "./" + rel,
            "checksums": [{"algorithm": "SHA1", "checksumValue": sha1},
                          {"algorithm": "SHA256", "checksumValue": sha256}],
            "licenseConcluded": "NOASSERTION",
            "copyrightText": "NOASSERTION",
        })

    packages = [{
        "SPDXID": product_id,
        "name": product,
        "versionInfo": version,
        "supplier": "Organization: Kelo",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": True,
        "packageVerificationCode": {
            "packageVerificationCodeValue": hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()
        },
        "licenseConcluded": PRODUCT_LICENSE,
        "licenseDeclared": PRODUCT_LICENSE,
        "copyrightText": "Copyright (C) 2026 Kelo",
        "primaryPackagePurpose": "APPLICATION",
    }]
    component_ids = {}
    for cid, cname, cversion, license_expr, purl, comment in components:
        component_ids[cid] = spdx_id("Package", cid)
        packages.append({
            "SPDXID": component_ids[cid],
            "name": cname,
            "versionInfo": cversion,
            "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "licenseConcluded": license_expr,
            "licenseDeclared": license_expr,
            "copyrightText": "NOASSERTION",
            "comment": comment,
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": purl}],
            "primaryPackagePurpose": "LIBRARY",
        })

    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": product_id}]
    relationships += [{"spdxElementId": product_id, "relationshipType": "CONTAINS",
                       "relatedSpdxElement": file_ids[rel]} for rel, _ in files]
    seen = set()
    for rel, cid, kind in links:
        if (rel, cid, kind) in seen:
            continue  # one import of each of a component's DLLs says the same
        seen.add((rel, cid, kind))
        if rel not in file_ids or cid not in component_ids:
            sys.exit("sbom.py: link of %s to %s: no such file or component" % (rel, cid))
        if kind not in ("STATIC_LINK", "DYNAMIC_LINK", "CONTAINED_BY"):
            sys.exit("sbom.py: link of %s to %s: %s is no link type" % (rel, cid, kind))
        relationships.append({"spdxElementId": file_ids[rel], "relationshipType": kind,
                              "relatedSpdxElement": component_ids[cid]})
    linked = {cid for _, cid, _ in links}
    unlinked = sorted(set(component_ids) - linked)
    if unlinked:
        sys.exit("sbom.py: components no file links: %s" % ", ".join(unlinked))

    body = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": name,
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "creators": ["Organization: Kelo", "Tool: kelo-package-sbom"],
        },
        "documentDescribes": [product_id],
        "packages": packages,
        "files": spdx_files,
        "relationships": relationships,
        "hasExtractedLicensingInfos": [{"licenseId": PRODUCT_LICENSE, "name": "Kelo license",
                                        "extractedText": PRODUCT_LICENSE_TEXT}],
    }
    # The namespace names this document alone: it is made from what the document says.
    digest = hashlib.sha256(json.dumps(body, sort_keys=True).encode()).hexdigest()
    body["documentNamespace"] = "https://kelo.example/spdx/%s-%s" % (name, digest[:32])
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(body, f, indent=2, sort_keys=False)
        f.write("\n")


if __name__ == "__main__":
    main()
