#!/usr/bin/env bash
# The shared library exports the C interface and the public C++ names, each
# under the version node VEK_0, and nothing of an internal namespace nor of
# the standard library:  symbols.sh NM OBJDUMP LIBRARY
set -euo pipefail
nm=$1 objdump=$2 lib=$3
"$objdump" -p "$lib" | grep -Eq 'SONAME +libvek\.so\.0$' || { echo "no SONAME libvek.so.0"; exit 1; }
versioned=$("$nm" -D --defined-only "$lib" | awk '$3 != "VEK_0" && $3 != "VEK_0@@VEK_0" {print $3}')
status=0
grep -q . <<<"$versioned" || { echo "no symbols"; exit 1; }
unversioned=$(grep -v '@@VEK_0$' <<<"$versioned" || true)
[ -z "$unversioned" ] || { echo "outside VEK_0: $unversioned"; status=1; }
names=$(sed 's/@@VEK_0$//' <<<"$versioned")
demangled=$(c++filt <<<"$names")
for name in $names; do
  case $name in
    vek_*) continue ;;
  esac
  plain=$(c++filt <<<"$name")
  case $plain in
    *vek::detail* | *"(anonymous namespace)"*) echo "internal: $plain"; status=1 ;;
    vek::*) ;;
    *) echo "not public: $plain"; status=1 ;;
  esac
done
for wanted in vek_version vek_tokenize vek_tokenize_file vek_expressions_count vek_expression_text \
              vek_expression_span vek_expressions_copy_lines vek_expressions_free vek_classify \
              vek_line_stream_new vek_line_stream_new_spans vek_line_stream_feed \
              vek_line_stream_finish vek_line_stream_ended vek_line_stream_copy_lines \
              vek_line_stream_next vek_line_stream_free vek_document_new vek_document_edit \
              vek_document_expressions vek_document_size vek_document_copy_source \
              vek_document_free vek_document_last_change vek_document_tokens \
              vek_document_diagnostics vek_document_token_after vek_document_diagnostic_after \
              vek_document_gravest vek_document_severity_count vek_document_line_count \
              vek_document_line_start vek_document_place vek_tokens_copy vek_diagnostics_copy \
              vek_diagnostic_stream_new vek_diagnostic_stream_feed vek_diagnostic_stream_finish \
              vek_diagnostic_stream_next vek_diagnostic_stream_free vek_diagnostic_stream_new_columns \
              vek_tokens_new vek_tokens_count vek_tokens_at vek_tokens_free \
              vek_classify_token vek_value_text vek_diagnostics_new vek_diagnostics_count \
              vek_diagnostics_at vek_diagnostics_free vek_diagnostic_code \
              vek_type_names vek_nearest_type_names vek_definition_in \
              vek_value_kind vek_value_i64 \
              vek_value_float vek_value_char vek_value_len vek_value_at vek_value_name \
              vek_value_declared vek_value_free vek_error_status vek_error_message \
              vek_error_offset vek_error_free; do
  grep -qx "$wanted" <<<"$names" || { echo "missing: $wanted"; status=1; }
done
for wanted in 'vek::tokenize(' 'vek::tokensOf(' 'vek::typeNames(' 'vek::nearestTypeNames(' 'vek::definitionIn(' 'vek::classifyToken(' 'vek::diagnose(' 'vek::classify(' 'vek::giveType(char\*)' 'vek::parser(char const\*)'; do
  grep -q "^$wanted" <<<"$demangled" || { echo "missing: $wanted"; status=1; }
done
[ $status = 0 ] && echo "$(wc -w <<<"$names") symbols, all public"
exit $status
