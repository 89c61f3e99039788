# Sourced by the encode tests: installs ffmpeg when we may (CI runs as
# root), or skips the test (exit 77) when it is missing and we may not.
if ! command -v ffmpeg >/dev/null 2>&1 || ! command -v ffprobe >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ffmpeg >/dev/null
    else
        echo "ffmpeg is not installed (apt-get install ffmpeg); skipping"
        exit 77
    fi
fi
