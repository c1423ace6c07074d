"""A strict check of an SPDX 2.3 JSON document's structure: the fields the SPDX 2.3 specification
requires of the document, its packages, files and relationships, their forms (identifiers, dates,
URIs, checksums, licence expressions, enumerations), no fields the JSON form does not define, and
that every identifier a relationship or licence names is defined."""

import re

DOCUMENT_FIELDS = {
    "spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace", "creationInfo",
    "documentDescribes", "packages", "files", "snippets", "relationships", "annotations",
    "hasExtractedLicensingInfos", "externalDocumentRefs", "comment",
}
PACKAGE_FIELDS = {
    "SPDXID", "name", "versionInfo", "packageFileName", "supplier", "originator",
    "downloadLocation", "filesAnalyzed", "packageVerificationCode", "checksums", "homepage",
    "sourceInfo", "licenseConcluded", "licenseInfoFromFiles", "licenseDeclared",
    "licenseComments", "copyrightText", "summary", "description", "comment", "externalRefs",
    "attributionTexts", "primaryPackagePurpose", "releaseDate", "builtDate", "validUntilDate",
    "hasFiles", "annotations",
}
FILE_FIELDS = {
    "SPDXID", "fileName", "fileTypes", "checksums", "licenseConcluded", "licenseInfoInFiles",
    "licenseComments", "copyrightText", "comment", "noticeText", "fileContributors",
    "attributionTexts", "annotations",
}
RELATIONSHIP_FIELDS = {"spdxElementId", "relationshipType", "relatedSpdxElement", "comment"}
RELATIONSHIP_TYPES = {
    "DESCRIBES", "DESCRIBED_BY", "CONTAINS", "CONTAINED_BY", "DEPENDS_ON", "DEPENDENCY_OF",
    "DEPENDENCY_MANIFEST_OF", "BUILD_DEPENDENCY_OF", "DEV_DEPENDENCY_OF",
    "OPTIONAL_DEPENDENCY_OF", "PROVIDED_DEPENDENCY_OF", "TEST_DEPENDENCY_OF",
    "RUNTIME_DEPENDENCY_OF", "EXAMPLE_OF", "GENERATES", "GENERATED_FROM", "ANCESTOR_OF",
    "DESCENDANT_OF", "VARIANT_OF", "DISTRIBUTION_ARTIFACT", "PATCH_FOR", "PATCH_APPLIED",
    "COPY_OF", "FILE_ADDED", "FILE_DELETED", "FILE_MODIFIED", "EXPANDED_FROM_ARCHIVE",
    "DYNAMIC_LINK", "STATIC_LINK", "DATA_FILE_OF", "TEST_CASE_OF", "BUILD_TOOL_OF",
    "DEV_TOOL_OF", "TEST_OF", "TEST_TOOL_OF", "DOCUMENTATION_OF", "OPTIONAL_COMPONENT_OF",
    "METAFILE_OF", "PACKAGE_OF", "AMENDS", "PREREQUISITE_FOR", "HAS_PREREQUISITE",
    "REQUIREMENT_DESCRIPTION_FOR", "SPECIFICATION_FOR", "OTHER",
}
CHECKSUM_LENGTHS = {"SHA1": 40, "SHA224": 56, "SHA256": 64, "SHA384": 96, "SHA512": 128,
                    "MD5": 32, "SHA3-256": 64, "SHA3-384": 96, "SHA3-512": 128,
                    "BLAKE2b-256": 64, "BLAKE2b-384": 96, "BLAKE2b-512": 128}
PURPOSES = {"APPLICATION", "FRAMEWORK", "LIBRARY", "CONTAINER", "OPERATING-SYSTEM", "DEVICE",
            "FIRMWARE", "SOURCE", "ARCHIVE", "FILE", "INSTALL", "OTHER"}
REFERENCE_CATEGORIES = {"SECURITY", "PACKAGE-MANAGER", "PACKAGE_MANAGER", "PERSISTENT-ID",
                        "OTHER"}
# The licence identifiers and exceptions these packages use, from the SPDX licence list.
LICENSE_IDS = {"Apache-2.0", "curl", "DOC", "MIT", "BSD-3-Clause", "GPL-3.0-or-later",
               "LGPL-2.1-or-later", "Zlib", "CC0-1.0"}
EXCEPTIONS = {"GCC-exception-3.1"}
ID = re.compile(r"^SPDXRef-[A-Za-z0-9.-]+$")
DATE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
CREATOR = re.compile(r"^(Person|Organization|Tool): \S.*$")
ACTOR = re.compile(r"^((Person|Organization): \S.*|NOASSERTION)$")
URI = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:[^\s#]+$")
VERIFICATION = re.compile(r"^[0-9a-f]{40}$")


def license_expression_errors(text, refs):
    """Errors of an SPDX licence expression (NONE and NOASSERTION stand alone)."""
    if text in ("NONE", "NOASSERTION"):
        return []
    tokens = re.findall(r"\(|\)|[^\s()]+", text)
    errors, expect_term, depth, after_with = [], True, 0, False
    for t in tokens:
        if expect_term:
            if t == "(":
                depth += 1
            elif after_with:
                if t not in EXCEPTIONS:
                    errors.append("%r: unknown exception %s" % (text, t))
                expect_term, after_with = False, False
            elif t.startswith("LicenseRef-"):
                if t not in refs:
                    errors.append("%r: %s is not defined in hasExtractedLicensingInfos" % (text, t))
                expect_term = False
            elif t.rstrip("+") in LICENSE_IDS:
                expect_term = False
            else:
                errors.append("%r: %s is no licence identifier" % (text, t))
                expect_term = False
        else:
            if t == ")":
                depth -= 1
            elif t in ("AND", "OR"):
                expect_term = True
            elif t == "WITH":
                expect_term, after_with = True, True
            else:
                errors.append("%r: %s where an operator belongs" % (text, t))
    if expect_term or depth:
        errors.append("%r: incomplete expression" % text)
    return errors


def validate(doc):
    """Every error found in the document, as text; empty when it is a well-formed SPDX 2.3 one."""
    errors = []

    def need(obj, where, fields, allowed):
        if not isinstance(obj, dict):
            errors.append("%s is not an object" % where)
            return False
        for f in fields:
            if f not in obj:
                errors.append("%s lacks %s" % (where, f))
        for f in set(obj) - allowed:
            errors.append("%s has a field SPDX 2.3 does not define: %s" % (where, f))
        return True

    def text(obj, field, where):
        if field in obj and not (isinstance(obj[field], str) and obj[field]):
            errors.append("%s: %s is not a non-empty text" % (where, field))

    need(doc, "the document", ["spdxVersion", "dataLicense", "SPDXID", "name",
                               "documentNamespace", "creationInfo"], DOCUMENT_FIELDS)
    if doc.get("spdxVersion") != "SPDX-2.3":
        errors.append("spdxVersion is %r" % doc.get("spdxVersion"))
    if doc.get("dataLicense") != "CC0-1.0":
        errors.append("dataLicense is %r" % doc.get("dataLicense"))
    if doc.get("SPDXID") != "SPDXRef-DOCUMENT":
        errors.append("the document's SPDXID is %r" % doc.get("SPDXID"))
    text(doc, "name", "the document")
    if not URI.match(str(doc.get("documentNamespace", ""))):
        errors.append("documentNamespace is no URI without a fragment: %r" %
                      doc.get("documentNamespace"))
    info = doc.get("creationInfo", {})
    if need(info, "creationInfo", ["created", "creators"],
            {"created", "creators", "comment", "licenseListVersion"}):
        if not DATE.match(str(info.get("created", ""))):
            errors.append("creationInfo.created is not YYYY-MM-DDThh:mm:ssZ: %r" %
                          info.get("created"))
        creators = info.get("creators")
        if not isinstance(creators, list) or not creators or not all(
                isinstance(c, str) and CREATOR.match(c) for c in creators):
            errors.append("creationInfo.creators: %r" % creators)

    refs = set()
    for i, e in enumerate(doc.get("hasExtractedLicensingInfos", [])):
        where = "hasExtractedLicensingInfos[%d]" % i
        if need(e, where, ["licenseId", "extractedText"],
                {"licenseId", "extractedText", "name", "comment", "seeAlsos", "crossRefs"}):
            if not re.match(r"^LicenseRef-[A-Za-z0-9.-]+$", str(e.get("licenseId", ""))):
                errors.append("%s: licenseId %r" % (where, e.get("licenseId")))
            refs.add(e.get("licenseId"))

    ids = {"SPDXRef-DOCUMENT"}

    def new_id(obj, where):
        sid = obj.get("SPDXID")
        if not isinstance(sid, str) or not ID.match(sid):
            errors.append("%s: SPDXID %r" % (where, sid))
        elif sid in ids:
            errors.append("%s: SPDXID %s defined twice" % (where, sid))
        ids.add(sid)

    for i, p in enumerate(doc.get("packages", [])):
        where = "packages[%d]" % i
        if not need(p, where, ["SPDXID", "name", "downloadLocation"], PACKAGE_FIELDS):
            continue
        new_id(p, where)
        for f in ("name", "versionInfo", "copyrightText", "comment"):
            text(p, f, where)
        location = p.get("downloadLocation")
        if location not in ("NONE", "NOASSERTION") and not URI.match(str(location)):
            errors.append("%s: downloadLocation %r" % (where, location))
        for f in ("supplier", "originator"):
            if f in p and not ACTOR.match(str(p[f])):
                errors.append("%s: %s %r" % (where, f, p[f]))
        if not isinstance(p.get("filesAnalyzed", True), bool):
            errors.append("%s: filesAnalyzed is not a boolean" % where)
        if p.get("filesAnalyzed", True):
            code = p.get("packageVerificationCode", {})
            if not VERIFICATION.match(str(code.get("packageVerificationCodeValue", ""))):
                errors.append("%s: files analysed without a packageVerificationCode" % where)
        for f in ("licenseConcluded", "licenseDeclared"):
            if f in p:
                errors += ["%s: %s" % (where, e) for e in license_expression_errors(p[f], refs)]
        if "primaryPackagePurpose" in p and p["primaryPackagePurpose"] not in PURPOSES:
            errors.append("%s: primaryPackagePurpose %r" % (where, p["primaryPackagePurpose"]))
        for j, r in enumerate(p.get("externalRefs", [])):
            w = "%s.externalRefs[%d]" % (where, j)
            if need(r, w, ["referenceCategory", "referenceType", "referenceLocator"],
                    {"referenceCategory", "referenceType", "referenceLocator", "comment"}):
                if r.get("referenceCategory") not in REFERENCE_CATEGORIES:
                    errors.append("%s: referenceCategory %r" % (w, r.get("referenceCategory")))
                if r.get("referenceType") == "purl" and not str(
                        r.get("referenceLocator", "")).startswith("pkg:"):
                    errors.append("%s: no package URL: %r" % (w, r.get("referenceLocator")))

    for i, f in enumerate(doc.get("files", [])):
        where = "files[%d]" % i
        if not need(f, where, ["SPDXID", "fileName", "checksums"], FILE_FIELDS):
            continue
        new_id(f, where)
        text(f, "fileName", where)
        sums = f.get("checksums", [])
        algorithms = set()
        for c in sums if isinstance(sums, list) else []:
            a, v = c.get("algorithm"), str(c.get("checksumValue", ""))
            algorithms.add(a)
            if a not in CHECKSUM_LENGTHS or not re.fullmatch(
                    "[0-9a-f]{%d}" % CHECKSUM_LENGTHS.get(a, 0), v):
                errors.append("%s: checksum %r" % (where, c))
        if "SHA1" not in algorithms:
            errors.append("%s: no SHA1 checksum (SPDX 2.3 requires one)" % where)
        if "licenseConcluded" in f:
            errors += ["%s: %s" % (where, e)
                       for e in license_expression_errors(f["licenseConcluded"], refs)]

    for d in doc.get("documentDescribes", []):
        if d not in ids:
            errors.append("documentDescribes names %s, which is not defined" % d)
    for i, r in enumerate(doc.get("relationships", [])):
        where = "relationships[%d]" % i
        if not need(r, where, ["spdxElementId", "relationshipType", "relatedSpdxElement"],
                    RELATIONSHIP_FIELDS):
            continue
        if r["relationshipType"] not in RELATIONSHIP_TYPES:
            errors.append("%s: relationshipType %r" % (where, r["relationshipType"]))
        if r["spdxElementId"] not in ids:
            errors.append("%s: %s is not defined" % (where, r["spdxElementId"]))
        if r["relatedSpdxElement"] not in ids | {"NONE", "NOASSERTION"}:
            errors.append("%s: %s is not defined" % (where, r["relatedSpdxElement"]))
    if not doc.get("documentDescribes") and not any(
            r.get("spdxElementId") == "SPDXRef-DOCUMENT" and r.get("relationshipType") ==
            "DESCRIBES" for r in doc.get("relationships", [])):
        errors.append("the document describes nothing")
    return errors
