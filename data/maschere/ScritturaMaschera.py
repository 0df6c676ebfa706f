# The JSON writer shared by the mask generator scripts of this folder: one
# object per line inside the big arrays (labels, fields, buttons), so the
# generated files stay readable and a layout change gives a small diff.
import json


def scrivi(cartella, nome, m):
    """Writes mask m (a dict, keys in file order) as cartella/nome, UTF-8."""
    out = ["{"]
    items = list(m.items())
    for idx, (k, v) in enumerate(items):
        comma = "," if idx < len(items) - 1 else ""
        if isinstance(v, list) and v and isinstance(v[0], dict):
            out.append('  "%s": [' % k)
            for j, e in enumerate(v):
                out.append("    " + json.dumps(e, ensure_ascii=False) + ("," if j < len(v) - 1 else ""))
            out.append("  ]" + comma)
        else:
            out.append('  "%s": %s%s' % (k, json.dumps(v, ensure_ascii=False), comma))
    out.append("}")
    with open(cartella + "/" + nome, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
