# Turns the machine's apt sources into source-package entries, so the set-up fetches
# sources from whatever archive or mirror the machine itself uses:
#   awk -f deb-src-sources.awk /etc/apt/sources.list /etc/apt/sources.list.d/*.{list,sources}
# Files ending in .sources are deb822 stanzas, every other file one-line entries.
# Prints deb822 stanzas of type deb-src (one per entry of type deb or deb-src),
# keeping each entry's archive, suites, components and options (signed-by above
# all, inline keys included); other stanzas and lines are left out.

# Once each: a machine may list the same archive for deb and deb-src.
function emit(text) {
  if (!(text in emitted)) printf "%s\n", text
  emitted[text] = 1
}

# deb822 stanza: kept line by line, its Types replaced; out when it ends.
function end_stanza() {
  if (stanza != "" && keep) emit(stanza)
  stanza = ""
  keep = 0
}

# A one-line option's name in deb822, where three have names of their own and list
# their values with spaces instead of commas.
function field_name(key, parts, count, i, name) {
  if (key == "arch") return "Architectures"
  if (key == "lang") return "Languages"
  if (key == "target") return "Targets"
  count = split(key, parts, "-")
  name = ""
  for (i = 1; i <= count; i++) {
    name = name (i > 1 ? "-" : "") toupper(substr(parts[i], 1, 1)) substr(parts[i], 2)
  }
  return name
}

FNR == 1 { end_stanza() }

FILENAME ~ /\.sources$/ {
  if ($0 ~ /^[ \t]*$/) { end_stanza(); next }
  if ($0 ~ /^#/) next
  if (tolower($1) == "types:") {
    for (i = 2; i <= NF; i++) if ($i == "deb" || $i == "deb-src") keep = 1
    $0 = "Types: deb-src"
  }
  stanza = stanza $0 "\n"
  next
}

{
  sub(/#.*/, "")
  if ($1 != "deb" && $1 != "deb-src") next
  entry = $0
  sub(/^[ \t]*deb(-src)?[ \t]+/, "", entry)
  # A disc is no archive to fetch from (and its name holds spaces).
  if (entry ~ /^cdrom:/) next
  options = ""
  if (substr(entry, 1, 1) == "[") {
    close_at = index(entry, "]")
    if (close_at == 0) next
    options = substr(entry, 2, close_at - 2)
    entry = substr(entry, close_at + 1)
  }
  count = split(entry, word)
  if (count < 2) next
  text = "Types: deb-src\nURIs: " word[1] "\nSuites: " word[2] "\n"
  if (count > 2) {
    text = text "Components: " word[3]
    for (i = 4; i <= count; i++) text = text " " word[i]
    text = text "\n"
  }
  option_count = split(options, option)
  for (i = 1; i <= option_count; i++) {
    equals_at = index(option[i], "=")
    if (equals_at == 0) continue
    key = substr(option[i], 1, equals_at - 1)
    value = substr(option[i], equals_at + 1)
    if (key == "arch" || key == "lang" || key == "target") gsub(/,/, " ", value)
    text = text field_name(key) ": " value "\n"
  }
  emit(text)
}

END { end_stanza() }
