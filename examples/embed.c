/* Tokenizes a source and classifies two tokens through <vek/vek.h>. Every
 * handle is the caller's to free; failures come back as statuses. */
#include <stdio.h>
#include <string.h>
#include <vek/vek.h>

int main(void) {
  const char *source = "(print \"hi\")\n(add 1 2)";
  vek_expressions *list = NULL;
  if (vek_tokenize(source, strlen(source), &list, NULL) != VEK_OK) return 1;
  for (size_t i = 0; i < vek_expressions_count(list); ++i) {
    size_t len = 0;
    const char *text = vek_expression_text(list, i, &len);
    vek_span s = vek_expression_span(list, i);
    printf("%zu:%zu-%zu:%zu %.*s\n", s.line, s.column, s.end_line, s.end_column, (int)len, text);
  }
  vek_expressions_free(list);

  vek_value *value = NULL;
  vek_error *err = NULL;
  if (vek_classify("x:int", 5, &value, &err) != VEK_OK) {
    printf("at %zu: %s\n", vek_error_offset(err), vek_error_message(err));
    vek_error_free(err);
  }
  if (vek_classify("[1,2.5,'c']", 11, &value, NULL) == VEK_OK) {
    printf("an array of %zu\n", vek_value_len(value));
    vek_value_free(value);
  }
  return 0;
}
