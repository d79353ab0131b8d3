// quarn_libs.transformers.word_stages: text-column detection, the cleaning of
// text columns, and word-embedding features for each text column.
#include "common/module_entry.hpp"
#include "common/property.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/word_stages/word_stages.hpp"

// Registers the module's functions and classes and keeps the libraries and names the native code
// later reads through globals (np, Word2Vec, PCA, the class objects and gensim_major_version), so
// each of these attributes must be set here before any method runs.
QL_MODULE(word_stages, m) {
  using namespace ql::word_stages;
  // Python singletons reused as the default values in the parameter lists below.
  const py::object None = py::none();
  const py::object True = py::bool_(true);
  const py::object False = py::bool_(false);

  m.attr("np") = py::module_::import("numpy");
  m.attr("statistics") = py::module_::import("statistics");
  m.attr("gensim") = py::module_::import("gensim");
  ql::import_names(m, "sklearn.base", {"BaseEstimator", "TransformerMixin"});
  ql::import_names(m, "gensim.models", {"Word2Vec"});
  ql::import_names(m, "sklearn.decomposition", {"PCA"});

  // The major version of the installed gensim picks the vector-width keyword.
  py::list version_parts = m.attr("gensim").attr("__version__").attr("split")(".");
  // For a version such as "4.3.2" the first part "4" becomes 4, and Word2VecTransformer.fit passes
  // vector_size when it is at least 4 and size otherwise; a first part that is no integer makes
  // int() raise at import.
  m.attr("gensim_major_version") = py::module_::import("builtins").attr("int")(version_parts[0]);

  ql::def(m, "custom_unique", custom_unique, {"aux"},
          "Counts the occurrences of each distinct value of aux, in ascending value order;\n"
          "aux is sorted in place.");
  ql::def(m, "replace_nan", replace_nan, {"column"});
  ql::def(m, "_compute_num_batches", _compute_num_batches, {"column", "batch_size"});
  ql::def(m, "_compute_end_index", _compute_end_index, {"column", "index", "num_batches", "batch_size"});
  ql::def(m, "replace_unicode", replace_unicode, {"text"});

  // The word2vec attribute is the only key TextTransformer's registry maps to a generator class,
  // so any other key in text_processing_options fails when fit looks it up.
  ql::Class(m, "WordStagesList").attr("word2vec", py::str("word2vec")).finish();

  const py::object BaseEstimator = m.attr("BaseEstimator");
  const py::object TransformerMixin = m.attr("TransformerMixin");
  // y defaults to None; the fit and transform methods given these parameters ignore it.
  const ql::Params fit_params = {"X", {"y", None}};

  // TextTransformer.fit calls detect_sentence_type with its min_num_words, and
  // Word2VecTransformer.fit calls detect_string_type, whenever their text_columns are None.
  ql::Class(m, "SmallDataTextDetector", "Finds the columns of a data matrix that hold free text or sentences.")
      .bases({BaseEstimator, TransformerMixin})
      .method("_is_text", &SmallDataTextDetector::_is_text,
              {"column", {"return_counts", False}, {"max_sentences", py::int_(70000)}})
      .method("_is_sentence", &SmallDataTextDetector::_is_sentence, {"column", "min_num_words"})
      .method("compute_num_words", &SmallDataTextDetector::compute_num_words,
              {"column", {"max_sentences", py::int_(100000)}})
      .method("detect_string_type", &SmallDataTextDetector::detect_string_type, {"data"})
      .method("detect_sentence_type", &SmallDataTextDetector::detect_sentence_type, {"data", "min_num_words"})
      .method("fit", &SmallDataTextDetector::fit, fit_params)
      .finish();

  // With text_columns None, fit detects the sentence columns; drop_columns True adds them to
  // columns_to_be_deleted; a false activate_flag or no text columns makes transform return X
  // unchanged.
  ql::Class(m, "TextTransformer", "Turns the free-text columns of a data matrix into word-embedding features.")
      .bases({BaseEstimator, TransformerMixin})
      .init(&TextTransformer::init,
            {"text_processing_options",
             {"column_headers_list", py::list()},
             {"drop_columns", False},
             {"min_num_words", py::int_(3)},
             {"columns_to_be_deleted", py::list()},
             {"text_columns", None},
             {"activate_flag", True}})
      .method("replace_special_chars", &TextTransformer::replace_special_chars, {"X"})
      .method("fit", &TextTransformer::fit, fit_params)
      .method("transform", &TextTransformer::transform, fit_params)
      .finish();

  // The base class of the generators; its generate_feature always raises NotImplementedError, so a
  // subclass must define its own, as Word2VecTransformer does.
  ql::Class(m, "SmallDataTextTransformer", "The base of the text feature generators.")
      .bases({BaseEstimator, TransformerMixin})
      .init(&SmallDataTextTransformer::init, {"transformer_name"},
            ":param transformer_name: name of the child transformer for which fit and transform run")
      .attr("column_headers_list",
            ql::property(m, "SmallDataTextTransformer.column_headers_list",
                         &SmallDataTextTransformer::get_column_headers_list,
                         &SmallDataTextTransformer::set_column_headers_list))
      .attr("text_columns",
            ql::property(m, "SmallDataTextTransformer.text_columns", &SmallDataTextTransformer::get_text_columns,
                         &SmallDataTextTransformer::set_text_columns))
      .method("fit", &SmallDataTextTransformer::fit, fit_params)
      .method("transform", &SmallDataTextTransformer::transform, fit_params)
      .method("generate_feature",
              [](py::object, py::object, py::object) -> py::object {
                ql::raise(PyExc_NotImplementedError, "Please Implement this method");
              },
              {"index", "column"})
      .finish();

  // The default header list is one shared object, made before the class is registered;
  // Word2VecTransformer.init recognises it by identity and so does not store it as
  // _column_headers_list.
  Word2VecTransformer::shared_header_default() = py::list();
  // Keys of text_processing_options override the matching settings, with "svm_num_iter" setting
  // svd_num_iter. The models' vectors are 50 wide and are reduced to output_dim components, 30 by
  // default.
  ql::Class(m, "Word2VecTransformer", "Word-embedding features of text columns, reduced by PCA.")
      .bases({m.attr("SmallDataTextTransformer")})
      .init(&Word2VecTransformer::init,
            {{"output_dim", py::int_(30)},
             {"column_headers_list", Word2VecTransformer::shared_header_default()},
             {"svd_num_iter", py::int_(5)},
             {"drop_columns", False},
             {"activate_flag", True},
             {"min_count", py::int_(5)},
             {"text_columns", None},
             {"text_processing_options", py::dict()}})
      .method("fit", &Word2VecTransformer::fit, fit_params)
      .method("generate_feature", &Word2VecTransformer::generate_feature, {"index", "column_val"})
      .method("w2v_for_sentence", &Word2VecTransformer::w2v_for_sentence, {"train_w2v", "words"})
      .finish();
}
