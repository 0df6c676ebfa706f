# Shared by avvia.sh and prova.sh: installs what the build needs on Debian 12
# (as root), or tells a normal user the one line to run.
PACCHETTI="g++ cmake ninja-build pkg-config qt6-base-dev qt6-multimedia-dev libsqlite3-dev \
unixodbc-dev odbc-postgresql libpq-dev postgresql zlib1g-dev libsodium-dev fonts-liberation2 \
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

# How many jobs the build and the tests run at once: every core, or
# LIQ_JOBS (a machine shared with others, or a build timed on fewer cores).
LAVORI="${LIQ_JOBS:-$(nproc)}"
if ! [[ "$LAVORI" =~ ^[1-9][0-9]*$ ]]; then
    echo "LIQ_JOBS deve essere un numero intero positivo, non '$LAVORI'." >&2
    exit 64
fi

# configura <cartella di build> [opzioni cmake...]
configura() {
    local build="$1"
    shift
    cmake -S "$RADICE_SORGENTI" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# compila <cartella di build> [opzioni cmake...]: everything, tests included.
compila() {
    configura "$@"
    cmake --build "$1" --parallel "$LAVORI"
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

# installa_programma <cartella di build> <radice>: installs the program
# folder under the suite root and writes the command "liq", which starts the
# program installed there on that root (VARNELO_ROOT still chooses another):
# /usr/local/bin/liq as root, for every user of the computer;
# ~/.local/bin/liq otherwise. Nothing is started.
installa_programma() {
    local build="$1" radice="$2" cartella_comando comando
    mkdir -p "$radice"
    radice="$(cd "$radice" && pwd)"
    cmake --install "$build" --prefix "$radice" >/dev/null || return 1
    if [ "$(id -u)" -eq 0 ]; then
        cartella_comando=/usr/local/bin
    else
        cartella_comando="$HOME/.local/bin"
    fi
    mkdir -p "$cartella_comando"
    comando="$cartella_comando/liq"
    rm -f "$comando"
    {
        echo '#!/usr/bin/env bash'
        echo '# Written by scripts/avvia.sh --installa: starts the installed program'
        echo '# on the suite root it was installed under, unless VARNELO_ROOT names another.'
        printf 'radice_installata=%q\n' "$radice"
        echo 'export VARNELO_ROOT="${VARNELO_ROOT:-$radice_installata}"'
        printf 'exec %q "$@"\n' "$radice/PrgLIQ/liq"
    } > "$comando"
    chmod 755 "$comando"
    echo "Programma installato in $radice/PrgLIQ; comando: $comando"
    case ":$PATH:" in
        *":$cartella_comando:"*) ;;
        *) echo "Aggiungi $cartella_comando al PATH per avviarlo con \"liq\"." ;;
    esac
}
