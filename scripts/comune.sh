# Shared by avvia.sh and prova.sh: installs what the build needs on Debian 12
# (as root), or tells a normal user the one line to run.
PACCHETTI="g++ cmake ninja-build pkg-config qt6-base-dev qt6-multimedia-dev libsqlite3-dev \
unixodbc-dev odbc-postgresql postgresql zlib1g-dev libsodium-dev fonts-liberation2 \
libgtest-dev libgmock-dev libbenchmark-dev poppler-utils python3-xlrd gnumeric lld \
qt6-translations-l10n"

installa_dipendenze() {
    local mancanti=()
    local p
    for p in $PACCHETTI; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || mancanti+=("$p")
    done
    [ ${#mancanti[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Mancano dei pacchetti. Installali con:" >&2
        echo "  sudo apt-get install -y $PACCHETTI" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${mancanti[@]}"
}

# compila <cartella di build> [opzioni cmake...]
compila() {
    local build="$1"
    shift
    cmake -S "$RADICE_SORGENTI" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" --parallel "$(nproc)"
}

RADICE_SORGENTI="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# prepara_esempio <cartella di build> <radice>: installs the program folder
# under the demo root and writes its user archive from the sample salary
# archive, unless an archive is there already (then it is kept).
prepara_esempio() {
    local build="$1" radice="$2"
    cmake --install "$build" --prefix "$radice" >/dev/null || return 1
    local esito=0
    "$build/crea_esempio" "$radice" || esito=$?
    case "$esito" in
        0) ;;
        2) echo "Uso l'archivio gia' presente in $radice/Paxoria." ;;
        *) return "$esito" ;;
    esac
}
